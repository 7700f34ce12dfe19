/*
 * Reads statement texts from the data folder and runs a statement against a fixture through the
 * QODBC3 driver. The database handle and query live in an inner scope, so they are gone before the
 * connection name is removed. The caller gets back an empty string on success, or the stage and
 * driver text of the first failure.
 */
#include "statementdata.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#ifndef TAVRIN_SOURCE_DIR
#error TAVRIN_SOURCE_DIR must name the source tree
#endif

namespace StatementData {

QString file(const QString &name)
{
    QFile data(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/odbc/data/") + name);
    if (!data.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(name);
    return QString::fromUtf8(data.readAll());
}

QString runOnFixture(const QString &fixturePath, const QString &statement, int minimumRows)
{
    const QString name = QStringLiteral("statement-data");
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC3"), name);
        db.setDatabaseName(QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};TrustServerCertificate=yes;"
                                          "Server=127.0.0.1;Database=%1;UID=u;PWD=p;")
                               .arg(fixturePath));
        if (!db.open()) {
            failure = QStringLiteral("open: ") + db.lastError().text();
        } else {
            QSqlQuery query(db);
            int rows = 0;
            // Each stage runs only if the one before it succeeded. Rows are counted only after a
            // successful execute.
            if (!query.prepare(statement))
                failure = QStringLiteral("prepare: ") + query.lastError().text();
            else if (!query.exec())
                failure = QStringLiteral("execute: ") + query.lastError().text();
            else
                while (query.next())
                    ++rows;
            // With minimumRows 1, a statement that runs but returns nothing still fails here.
            if (failure.isEmpty() && rows < minimumRows)
                failure = QStringLiteral("%1 row(s), expected at least %2").arg(rows).arg(minimumRows);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return failure;
}

} // namespace StatementData
