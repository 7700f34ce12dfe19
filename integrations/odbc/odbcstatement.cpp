/*
 * Keeps two process-wide text rewrites, one for statements and one for connection strings, both
 * guarded by one mutex. The setters replace a rewrite under the lock. preparedText, connectionText
 * and prepare take a copy of the current rewrite under the lock and apply it. An empty function
 * hands the text back as it stands.
 */
#include "odbcstatement.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>

namespace OdbcStatement {

namespace {

QMutex rewriteMutex;
Rewrite &currentRewrite()
{
    static Rewrite rewrite;
    return rewrite;
}

Rewrite &currentConnectionRewrite()
{
    static Rewrite rewrite;
    return rewrite;
}

// The text after the rewrite that which() holds, if any.
QString applied(Rewrite &(*which)(), const QString &text)
{
    // The copy lets the rewrite run after the lock is released, so a slow rewrite does not hold
    // the mutex against other threads or setters.
    Rewrite rewrite;
    {
        QMutexLocker lock(&rewriteMutex);
        rewrite = which();
    }
    return rewrite ? rewrite(text) : text;
}

} // namespace

void setConnectionRewriteForTesting(Rewrite rewrite)
{
    QMutexLocker lock(&rewriteMutex);
    currentConnectionRewrite() = std::move(rewrite);
}

Rewrite connectionRewriteForTesting()
{
    QMutexLocker lock(&rewriteMutex);
    return currentConnectionRewrite();
}

QString connectionText(const QString &connectionString)
{
    return applied(currentConnectionRewrite, connectionString);
}

void setRewriteForTesting(Rewrite rewrite)
{
    QMutexLocker lock(&rewriteMutex);
    currentRewrite() = std::move(rewrite);
}

QString preparedText(const QString &statement)
{
    return applied(currentRewrite, statement);
}

bool prepare(QSqlQuery &query, const QString &statement)
{
    return query.prepare(preparedText(statement));
}

} // namespace OdbcStatement
