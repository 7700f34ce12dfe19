/*
 * Keeps four lookup tables, each read whole over ODBC the first time a lookup needs it and then
 * published once through an atomic pointer. describe supplies each table's statement, columns and
 * log texts by enum index, so all four tables share one code path. lookup reads a published hash
 * without a lock and calls build only when the hash is missing. build reads under the connection's
 * try-lock, and the destructor frees every hash that was published.
 */
#include "freddrugtables.h"

#include "odbcstatement.h"

#include "core/numbertext.h"
#include "log/log.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// What sets one table apart: its statement, its columns and its texts.
struct Description
{
    const char *logName;
    const char *statement;
    const char *keyColumn;
    const char *valueColumn;
    bool integerValue;
    const char *buildFailed;
    const char *miss;
    // The TPP table's prepare line names neither the query nor a colon.
    bool shortPrepareLine;
};

// The array is indexed by the enum value, so its rows must stay in the order of Table, and the
// argument must be one of Table's four values.
const Description &describe(FredDrugTables::Table table)
{
    static const Description descriptions[] = {
        {"FredApi::buildBarcodeFredDrugCodeHash", "SELECT dadcode, daapn FROM drugapn", "daapn", "dadcode", false,
         "Failed to build the barcodeToFredDrugCode hash", "Unable to find Fred Drug Code for Barcode:", false},
        {"FredApi::buildFredDrugCodeTPPHash", "SELECT amtdcode, tpp FROM drugAMT", "amtdcode", "tpp", false,
         "Failed to build the fredDrugCodeTPP hash", "Unable to find TPP for Fred Drug Code:", true},
        {"FredApi::buildFredDrugCodeToDrugScheduleHash", "SELECT dcode, dschedule FROM drug", "dcode", "dschedule",
         false, "Failed to build the fredDrugCodeToDrugSchedule hash",
         "Unable to find a drugSchedule for Fred Drug Code:", false},
        {"FredApi::buildFredDrugCodeToPackSizeHash", "SELECT dcode, dpacksize FROM drug", "dcode", "dpacksize", true,
         "Failed to build the fredDrugCodeToPackSize hash", "Unable to find a pack size for Fred Drug Code:", false},
    };
    return descriptions[table];
}

// A pack size that is not a number is 0.
int packSize(const QVariant &value)
{
    bool isNumber = false;
    const int size = value.toInt(&isNumber);
    // The variant's own conversion is tried first. If that fails, the trimmed text is converted,
    // and text that is still not a number gives 0.
    return isNumber ? size : value.toString().trimmed().toInt();
}

} // namespace

FredDrugTables::FredDrugTables(std::function<OdbcRead::Connection()> connection)
    : connection(std::move(connection))
{
}

FredDrugTables::~FredDrugTables()
{
    // A slot that was never filled holds null, and deleting null does nothing. Each published hash
    // is owned here alone.
    for (Slot &slot : filled)
        delete slot.values.loadAcquire();
}

bool FredDrugTables::isFilled(Table table) const
{
    return filled[table].values.loadAcquire() != nullptr;
}

int FredDrugTables::buildCount(Table table) const
{
    return filled[table].builds.loadAcquire();
}

QVariant FredDrugTables::lookup(Table table, const QString &key, const QVariant &defaultValue, bool *ok)
{
    const Description &d = describe(table);
    const Values *values = filled[table].values.loadAcquire();
    Built built = Built::Filled;
    // If the try-lock times out but another thread published the table meanwhile, build reports
    // Filled and the reload below picks up that thread's hash.
    if (!values) {
        built = build(table);
        values = filled[table].values.loadAcquire();
    }
    // An empty source table gives ok true but still no hash, so the caller gets defaultValue
    // together with the build-failed line below.
    if (ok)
        *ok = values || built == Built::Empty;
    if (!values) {
        qDebug().noquote() << d.buildFailed;
        return defaultValue;
    }
    const auto found = values->constFind(key);
    if (found != values->constEnd())
        return found.value();
    qDebug().noquote() << d.miss << key;
    return defaultValue;
}

FredDrugTables::Built FredDrugTables::build(Table table)
{
    const Description &d = describe(table);
    Slot &slot = filled[table];
    // The connection is asked for on every build, so a changed path is used by the next read.
    const OdbcRead::Connection c = connection();
    std::unique_lock<QMutex> lock = OdbcRead::tryLock(*c.lock);
    if (!lock.owns_lock()) {
        log(QLatin1String(d.logName) + QStringLiteral(" TIMED OUT"));
        // Another thread may have finished the table while this one waited. In that case the
        // lookup still succeeds.
        return slot.values.loadAcquire() ? Built::Filled : Built::Failed;
    }
    // Built by the thread that held the lock meanwhile.
    if (slot.values.loadAcquire())
        return Built::Filled;
    // The count rises only once the lock is held and the table is still missing, so buildCount
    // counts real reads, not lookups.
    slot.builds.fetchAndAddOrdered(1);

    auto *values = new Values;
    bool read = false;
    QString openError;
    const bool opened = OdbcRead::withConnection(c, &openError, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        const QString statement = QLatin1String(d.statement);
        // A failed preparation is logged; the execution then says why.
        const bool prepared = OdbcStatement::prepare(query, statement);
        if (!prepared) {
            log(QLatin1String(d.logName)
                + (d.shortPrepareLine ? QStringLiteral(" Unable to prepare query")
                                      : QStringLiteral(" Unable to prepare query: ") + statement));
        }
        // Execution is skipped when preparation failed, but the logged error is still the query's
        // last error.
        if (!prepared || !query.exec()) {
            qDebug().noquote() << "Failed to execute statement, error:" << query.lastError().text();
            return;
        }
        while (query.next()) {
            // Keys and text values are trimmed. A repeated key keeps the value of its last row,
            // because QHash::insert replaces the earlier entry.
            const QString key = NumberText::of(query.value(QLatin1String(d.keyColumn))).trimmed();
            const QVariant value = query.value(QLatin1String(d.valueColumn));
            values->insert(key, d.integerValue ? QVariant(packSize(value)) : QVariant(NumberText::of(value).trimmed()));
        }
        // A table that broke off part-way is not the table.
        read = !query.lastError().isValid();
    });
    // A failed open never runs the reading lambda, so read stays false and the build reports
    // Failed.
    if (!opened)
        qDebug().noquote() << "Database failed to open, error:" << openError;
    // Nothing is published for a failed or empty read, so the slot stays null and the next lookup
    // reads again.
    if (!read || values->isEmpty()) {
        delete values;
        return read ? Built::Empty : Built::Failed;
    }
    // The release store pairs with the readers' acquire loads, so a reader sees every entry. It
    // happens while the lock is still held, so a thread waiting on the lock finds the hash when it
    // checks again.
    slot.values.storeRelease(values);
    return Built::Filled;
}
