#pragma once

#include "sqlfixture.h"

#include <QDateTime>

// An RxOne server as a SQLite file (schema in data/rxone_schema.sql). The
// defaults below make every row readable; a test overrides the fields its
// case is about.
class RxOneFixture : public SqlFixture
{
public:
    explicit RxOneFixture(const QString &path);

    // The time every default script was modified and invoice delivered.
    static QDateTime defaultTime();

    // A script with its person, doctor, staff member, drug, stock and TPP
    // (ids equal to the script's unless `script` names others; an id of 0 or
    // NULL adds no row); fields in `script` override the script's.
    bool addScript(int scriptId, const QVariantMap &script = {});

    // One invoice line with its invoice, supplier 1 and the stock chain of
    // StockID (default 1); fields in `item` override the line's, fields in
    // `invoice` the invoice's when it is new.
    bool addInvoiceLine(int invoiceId, int itemId, const QVariantMap &item = {},
                        const QVariantMap &invoice = {});

    // Replaces the TPP view by one whose rows fail while being read, so that
    // a statement joining it prepares and then fails when executed.
    bool makeTppFailOnRead();

private:
    bool ensureDrug(int drugId);
};
