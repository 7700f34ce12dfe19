#pragma once

#include "soap/minfossoap.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QString>

namespace Minfos {

class ServiceProvider;

// One supplier: the ten same-named columns of a SUPPLIER row, trimmed;
// empty where the row lacks the column. The empty record is ten empty texts.
struct SupplierRecord
{
    QString phcode;
    QString supcode;
    QString name;
    QString street;
    QString street2;
    QString suburb;
    QString state;
    QString postcode;
    QString phone;
    QString name2;

    static SupplierRecord fromRecord(const Legacy::Q1__Record &record);
};

// The suppliers of purchase orders by supplier code, kept for the
// provider's lifetime. A miss fetches the supplier with a blocking call; a
// code the server lacks is asked for again on every call.
//
// Threads: the thread that owns the provider (the invoice runner's); the
// fetch reads the pharmacy code from the provider's settings there. The
// recursive mutex guards the table only, never the blocking fetch, and is
// never held together with the product storage's.
class SupplierStorage
{
public:
    explicit SupplierStorage(ServiceProvider *provider);

    // Whether the supplier is known, after fetching it when it was not.
    bool contains(const QString &supcode);
    // A copy of the entry, or the empty record; never fetches.
    SupplierRecord value(const QString &supcode) const;
    // The blocking fetch: SUPPLIER [phcode, supcode], at most one row.
    void _insert(const QString &supcode);

private:
    ServiceProvider *provider;
    QHash<QString, SupplierRecord> suppliers;
    mutable QRecursiveMutex lock;
};

} // namespace Minfos
