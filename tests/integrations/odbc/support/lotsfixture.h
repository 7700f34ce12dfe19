#pragma once

#include <QString>
#include <QVariantMap>

// A Corum LOTS database as a SQLite file (schema in data/lots_schema.sql),
// filled row by row by the tests and read by the agent through the SQLite
// ODBC driver.
class LotsFixture
{
public:
    // Creates a fresh file at path with the schema.
    explicit LotsFixture(const QString &path);
    ~LotsFixture();
    LotsFixture(const LotsFixture &) = delete;
    LotsFixture &operator=(const LotsFixture &) = delete;

    QString path() const { return filePath; }
    bool isValid() const { return valid; }

    // One row; QDateTime values are stored as the partner's server would
    // hand them out ("yyyy-MM-dd hh:mm:ss.zzz"), QDate as "yyyy-MM-dd".
    bool insert(const QString &table, const QVariantMap &row);
    bool exec(const QString &sql);

    // Replaces the AMT view by one whose rows fail while being read, so that
    // a statement prepares and then fails when it is executed.
    bool makeAmtDataFailOnRead();

    // The whole script chain (person, doctor, staff, drug, stock, AMT,
    // script) with plain values; fields in `script` override the script's.
    bool addScript(int scriptId, const QVariantMap &script = {});

    // One invoice line with its invoice, supplier 1 and stock chain; fields
    // in `item` override the line's (StockID picks the stock row).
    bool addInvoiceLine(int invoiceId, int itemId, const QVariantMap &item = {});

    QString lastError() const { return error; }

private:
    bool absent(const char *table, const char *key, int value);
    bool ensureDrug(int drugId);

    QString filePath;
    QString connectionName;
    QString error;
    bool valid = false;
};
