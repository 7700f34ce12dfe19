#pragma once

#include <QString>

#include <functional>

class QSqlQuery;

// Every partner statement is prepared through here. In the product the text
// goes to the driver as it stands; a test may install a rewrite of the
// text, so that a partner's SQL dialect can run on a stand-in database.
namespace OdbcStatement {

using Rewrite = std::function<QString(const QString &)>;

// Process-wide; an empty function restores the text as it stands. Set it
// before any read starts.
void setRewriteForTesting(Rewrite rewrite);

// The text that will be prepared for statement.
QString preparedText(const QString &statement);

bool prepare(QSqlQuery &query, const QString &statement);

// The same for connection strings: in the product a connection string goes
// to the driver as it stands; a test may add what its stand-in driver needs
// (the file a FoxPro folder stands for).
void setConnectionRewriteForTesting(Rewrite rewrite);
// The connection rewrite in place (empty when none), so that a second
// stand-in can add its own to it.
Rewrite connectionRewriteForTesting();
QString connectionText(const QString &connectionString);

} // namespace OdbcStatement
