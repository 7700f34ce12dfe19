#pragma once

#include <QString>
#include <QVariantMap>

// A partner database as a SQLite file made from a schema file of
// tests/integrations/odbc/data, filled row by row by the tests and read by
// the agent through the SQLite ODBC driver. The schema's declared types
// decide what the driver reports: DATETIME a timestamp, CHAR fixed text
// with its blanks kept, INTEGER and FLOAT numbers.
class SqlFixture
{
public:
    // Creates a fresh file at path with the schema (comments "--" and
    // statements ended by ";").
    SqlFixture(const QString &path, const QString &schemaFile);
    virtual ~SqlFixture();
    SqlFixture(const SqlFixture &) = delete;
    SqlFixture &operator=(const SqlFixture &) = delete;

    QString path() const { return filePath; }
    bool isValid() const { return valid; }
    QString lastError() const { return error; }

    // One row; QDateTime values are stored as the partner's server would
    // hand them out ("yyyy-MM-dd hh:mm:ss.zzz"), QDate as "yyyy-MM-dd".
    bool insert(const QString &table, const QVariantMap &row);
    bool exec(const QString &sql);

protected:
    // Whether table has no row whose key column holds value.
    bool absent(const QString &table, const char *key, const QVariant &value);
    // The defaults of a row with the given fields put over them.
    static QVariantMap merged(QVariantMap defaults, const QVariantMap &fields);

private:
    QString filePath;
    QString connectionName;
    QString error;
    bool valid = false;
};
