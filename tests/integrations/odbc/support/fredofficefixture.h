#pragma once

#include "sqlfixture.h"

#include <QDateTime>

// A Fred Office database as a SQLite file (data/fredoffice_schema.sql),
// read by the agent through the SQLite ODBC driver under the SQL Server
// driver names.
class FredOfficeFixture : public SqlFixture
{
public:
    explicit FredOfficeFixture(const QString &path);

    // One received line `line` (ids of its entry, receipt, order entry and
    // drug) of the invoice InvoiceId (default 1) from supplier SupplierId
    // (default 1), with plain values: number "INV<id>", closed, modified at
    // `modified`, ordered 10 days before, drug "3TC1" (pack 30, no
    // schedule), 2 packs received. Keys of `fields` override: InvoiceNumber,
    // Modified, SentDate, IsClosed, PurchaseOrderType, SupplierId, Quantity,
    // Code, Name, Schedule, PackSize, Status, DrugItem.
    bool addLine(int line, const QDateTime &modified, const QVariantMap &fields = {});
};
