#pragma once

#include "sqlfixture.h"

// A Corum LOTS database as a SQLite file (schema in data/lots_schema.sql).
class LotsFixture : public SqlFixture
{
public:
    // Creates a fresh file at path with the schema.
    explicit LotsFixture(const QString &path);

    // Replaces the AMT view by one whose rows fail while being read, so that
    // a statement prepares and then fails when it is executed.
    bool makeAmtDataFailOnRead();

    // The whole script chain (person, doctor, staff, drug, stock, AMT,
    // script) with plain values; fields in `script` override the script's.
    bool addScript(int scriptId, const QVariantMap &script = {});

    // Scripts 1 to count of one patient, prescriber, pharmacist and drug,
    // one a minute from 2024-01-01 00:00 (benchmarks' bulk data).
    bool addScriptsByTheMinute(int count);

    // One invoice line with its invoice, supplier 1 and stock chain; fields
    // in `item` override the line's (StockID picks the stock row).
    bool addInvoiceLine(int invoiceId, int itemId, const QVariantMap &item = {});

private:
    bool ensureDrug(int drugId);
};
