#pragma once

#include <QString>

// Turns the two FoxPro forms that SQLite lacks into SQLite's, so that Fred
// Dispense's statements run unchanged on the SQLite fixture. Test-only: the
// product prepares its statements as they stand. iif(), {ts'...'} literals
// and a comparison as a column run natively.
//
// What it rewrites, and nothing else:
// - strict date literals {^yyyy/MM/dd} -> 'yyyy-MM-dd';
// - isnull(x) -> (x IS NULL) (FoxPro's test, not SQL Server's two-argument
//   ISNULL).
namespace FoxProRewriter {

QString rewrite(const QString &foxPro);
QString dateLiterals(const QString &sql);
QString isNullCalls(const QString &sql);

} // namespace FoxProRewriter
