#pragma once

#include <QDateTime>
#include <QString>

// The statements run against a Fred Office database (SQL Server).
namespace FredOfficeStatements {

QString testConnection();
// Closed invoices modified in [from, to], one row per received line, with
// %1 = from, %2 = to and %3 = from; the statement as kept, and filled in.
QString invoices();
QString invoices(const QDateTime &from, const QDateTime &to);
// Number and supplier (doSupplier's Id) of every invoice, closed or not,
// whose number an invoice modified in [from, to] has: which of the
// suppliers sharing a number keeps the plain source id is told by the whole
// table. %1 = from, %2 = to; the statement as kept, and filled in.
QString invoiceNumberSuppliers();
QString invoiceNumberSuppliers(const QDateTime &from, const QDateTime &to);

} // namespace FredOfficeStatements
