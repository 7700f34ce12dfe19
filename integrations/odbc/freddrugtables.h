#pragma once

#include "odbcread.h"

#include <QAtomicPointer>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <functional>

// Fred Dispense's four drug-code tables (barcode to Fred drug code; Fred
// drug code to TPP, schedule and pack size), each read whole from the Fred
// tables on the first lookup that finds it empty and kept for the run.
//
// Threads: lookups come from any thread. A table is built under the Fred
// connection lock (a 1000 ms try-lock) and published whole, once: a lookup
// either sees no table or the finished one, and reads a filled table
// without a lock. A thread that waited for the lock while another built the
// table takes that one instead of reading again. A table whose read fails
// or finds no rows stays unpublished, so the next lookup reads again.
class FredDrugTables
{
public:
    enum Table { BarcodeToDrugCode, DrugCodeToTpp, DrugCodeToSchedule, DrugCodeToPackSize };

    // connection: the Fred connection of the moment (the path may change).
    explicit FredDrugTables(std::function<OdbcRead::Connection()> connection);
    ~FredDrugTables();
    FredDrugTables(const FredDrugTables &) = delete;
    FredDrugTables &operator=(const FredDrugTables &) = delete;

    // The value stored for key, or defaultValue with a debug line for a
    // miss or for a table that is not filled. ok is false only when the
    // table could not be read (busy lock, no connection, a refused
    // statement); a source table without rows reads fine but stays empty.
    QVariant lookup(Table table, const QString &key, const QVariant &defaultValue, bool *ok);

    // Whether the table is filled, and how often it was read (tests).
    bool isFilled(Table table) const;
    int buildCount(Table table) const;

private:
    using Values = QHash<QString, QVariant>;
    struct Slot
    {
        QAtomicPointer<const Values> values; // null until filled, then never replaced
        QAtomicInt builds;
    };

    enum class Built { Filled, Empty, Failed };
    // Reads the table under the lock.
    Built build(Table table);

    std::function<OdbcRead::Connection()> connection;
    Slot filled[4];
};
