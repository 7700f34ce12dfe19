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

} // namespace

void setRewriteForTesting(Rewrite rewrite)
{
    QMutexLocker lock(&rewriteMutex);
    currentRewrite() = std::move(rewrite);
}

QString preparedText(const QString &statement)
{
    Rewrite rewrite;
    {
        QMutexLocker lock(&rewriteMutex);
        rewrite = currentRewrite();
    }
    return rewrite ? rewrite(statement) : statement;
}

bool prepare(QSqlQuery &query, const QString &statement)
{
    return query.prepare(preparedText(statement));
}

} // namespace OdbcStatement
