#pragma once

#include <QDateTime>
#include <QString>

// The statements run against a Corum LOTS database (schema [Tavrinhall]).
namespace CorumLotsStatements {

QString testConnection();
// Scripts dispensed in a window; the second adds the dispensed PBS code.
QString scripts();
QString scriptsWithPbsCode();
// Invoice lines delivered in a window, one row per line.
QString invoices();
// Analytics: every patient, and every script of a window with all its data.
QString extractPatients();
QString extractScripts();

// A window end as the partner's server reads it ("yyyy-MM-dd hh:mm:ss:zzz").
QString windowText(const QDateTime &when);
// The statement with %1 = from and %2 = to filled in.
QString withWindow(const QString &statement, const QDateTime &from, const QDateTime &to);

} // namespace CorumLotsStatements
