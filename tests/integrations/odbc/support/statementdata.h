#pragma once

#include <QString>

// The partners' statements are fixed texts, kept as data files beside the
// tests (tests/integrations/odbc/data) and compared character for
// character; each must also prepare and run on its fixture through the
// real ODBC driver.
namespace StatementData {

// The text of data/<name>, or "<missing name>".
QString file(const QString &name);

// Prepares statement on the SQLite file at fixturePath, opened through the
// SQL Server driver name (the stand-in must be registered), and runs it.
// The empty text when it ran and gave at least minimumRows rows, else why
// not (the driver's text).
QString runOnFixture(const QString &fixturePath, const QString &statement, int minimumRows = 1);

} // namespace StatementData
