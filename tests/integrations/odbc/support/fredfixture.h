#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QVariantMap>

// A Fred directory as Fred Dispense leaves it: <folder>/DBFS/SCRIPT.DBF (an
// empty file, which the integration's test looks for) and, standing in for
// the FoxPro tables, <folder>/DBFS/fred.sqlite with the tables the
// statements name (data/fred_schema.sql), read through the SQLite ODBC
// driver registered under the FoxPro driver's name.
class FredFixture
{
public:
    explicit FredFixture(const QString &folder);
    ~FredFixture();
    FredFixture(const FredFixture &) = delete;
    FredFixture &operator=(const FredFixture &) = delete;

    QString folder() const { return directory; }
    QString tablesFile() const;
    bool isValid() const { return valid; }
    QString lastError() const { return error; }

    // One row. Texts are padded to their CHAR column's width, as FoxPro
    // keeps them; QDate values are stored "yyyy-MM-dd", QDateTime values
    // "yyyy-MM-dd hh:mm:ss"; a null QVariant is NULL.
    bool insert(const QString &table, const QVariantMap &row);
    bool exec(const QString &sql);

    // A script dispensed on `dispensed` by pharmacist "AB" for doctor "DOC1"
    // of drug "PANA500" (schedule "2", TPP 1000011000036100), patient
    // number rxno with plain values; fields in `script` and `patient`
    // override the script's and its patient's.
    bool addScript(int rxno, const QDate &dispensed, const QVariantMap &script = {},
                   const QVariantMap &patient = {});

    // For this process: the SQLite ODBC driver under the FoxPro driver's
    // name in the driver list of driverListFolder (added to what is there
    // with append), the connection-string rewrite that names fred.sqlite in
    // the folder SourceDB names, and the FoxPro statement rewrite.
    static bool installStandIn(const QString &driverListFolder, bool append);
    // The connection-string rewrite alone.
    static QString withFixtureDatabase(const QString &connectionString);

private:
    bool ensure(const char *table, const char *key, const QVariant &value, const QVariantMap &row);

    QString directory;
    QString connectionName;
    QString error;
    QHash<QString, QHash<QString, int>> widths; // table -> CHAR column -> width
    bool valid = false;
};
