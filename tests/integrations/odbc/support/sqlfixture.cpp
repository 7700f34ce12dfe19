/*
 * Builds a SQLite file from a schema file and lets tests add and check rows in it. The constructor
 * opens a uniquely named Qt connection, strips comment lines, splits the schema on ";" and runs
 * each piece through exec(). Everything later goes through that named connection, until the
 * destructor closes and removes it. isValid() is true only when every schema statement ran;
 * otherwise lastError() holds the first failure.
 */
#include "sqlfixture.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <algorithm>

#ifndef TAVRIN_SOURCE_DIR
#error TAVRIN_SOURCE_DIR must name the source tree
#endif

namespace {

// Turns dates into text in the fixed formats. For example, 4 March 2026 01:02:03.450 becomes
// "2026-03-04 01:02:03.450". Other values pass through unchanged.
QVariant stored(const QVariant &value)
{
    if (value.userType() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (value.userType() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return value;
}

} // namespace

SqlFixture::SqlFixture(const QString &path, const QString &schemaFile)
    : filePath(path)
    , connectionName(QStringLiteral("sql-fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Each fixture starts from an empty file rather than tables left by an earlier run.
    QFile::remove(path);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // On any early return, valid stays false and error says why.
    if (!db.open()) {
        error = db.lastError().text();
        return;
    }
    QFile schema(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/odbc/data/") + schemaFile);
    if (!schema.open(QIODevice::ReadOnly)) {
        error = schema.errorString();
        return;
    }
    // Comments first, then one statement per ";".
    QStringList lines = QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n'));
    // Only whole lines starting with "--" are dropped; a comment after code on the same line stays
    // in the statement.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &l) { return l.trimmed().startsWith(QLatin1String("--")); }),
                lines.end());
    const QStringList statements = lines.join(QLatin1Char('\n')).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &statement : statements) {
        // The first statement that fails stops the build; exec() has already stored its error.
        if (!statement.trimmed().isEmpty() && !exec(statement))
            return;
    }
    valid = true;
}

SqlFixture::~SqlFixture()
{
    // The false argument gets the connection without opening it again before it is closed and
    // removed.
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

bool SqlFixture::exec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(connectionName));
    if (!query.exec(sql)) {
        error = query.lastError().text() + QStringLiteral(" in: ") + sql;
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

bool SqlFixture::insert(const QString &table, const QVariantMap &row)
{
    QStringList names;
    QStringList marks;
    // QVariantMap iterates in key order, both here and in the binding loop below, so names and
    // values line up. For example {b:1, a:2} gives "([a],[b]) VALUES (?,?)" bound with 2, then 1.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        names << QLatin1Char('[') + it.key() + QLatin1Char(']');
        marks << QStringLiteral("?");
    }
    QSqlQuery query(QSqlDatabase::database(connectionName));
    query.prepare(QStringLiteral("INSERT INTO [%1] (%2) VALUES (%3)")
                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant &value : row)
        query.addBindValue(stored(value));
    if (!query.exec()) {
        error = query.lastError().text();
        qWarning("insert into %s: %s", qPrintable(table), qPrintable(error));
        return false;
    }
    return true;
}

bool SqlFixture::absent(const QString &table, const char *key, const QVariant &value)
{
    QSqlQuery q(QSqlDatabase::database(connectionName));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM [%1] WHERE [%2] = ?").arg(table, QLatin1String(key)));
    q.addBindValue(value);
    // Also false when the query fails or returns no row.
    return q.exec() && q.next() && q.value(0).toInt() == 0;
}

QVariantMap SqlFixture::merged(QVariantMap defaults, const QVariantMap &fields)
{
    // Fields replace defaults with the same key; keys only in defaults are kept.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        defaults.insert(it.key(), it.value());
    return defaults;
}
