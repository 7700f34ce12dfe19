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

} // namespace FredOfficeStatements
