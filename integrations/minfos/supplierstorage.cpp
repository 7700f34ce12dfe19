/*
 * Caches supplier rows by supplier code behind a recursive mutex. contains checks the table under
 * the lock and, on a miss, releases it so _insert can make its blocking call, then checks again.
 * _insert asks the legacy service for the SUPPLIER row keyed by pharmacy code and supplier code
 * and stores each usable row through fromRecord. value only reads the table.
 */
#include "supplierstorage.h"

#include "minfoslog.h"
#include "serviceprovider.h"
#include "soapcall.h"
#include "trimmedcolumnvalue.h"

#include <QMutexLocker>

#include <memory>

namespace Minfos {

// Each member is the trimmed value of the first field whose name matches exactly.
SupplierRecord SupplierRecord::fromRecord(const Legacy::Q1__Record &record)
{
    const Legacy::Q1__ArrayOfField fields = record.fields();
    const auto column = [&fields](const char *name) {
        return trimmedColumnValue(fields, QLatin1String(name)).value();
    };
    SupplierRecord supplier;
    supplier.phcode = column("phcode");
    supplier.supcode = column("supcode");
    supplier.name = column("name");
    supplier.street = column("street");
    supplier.street2 = column("street2");
    supplier.suburb = column("suburb");
    supplier.state = column("state");
    supplier.postcode = column("postcode");
    supplier.phone = column("phone");
    supplier.name2 = column("name2");
    return supplier;
}

SupplierStorage::SupplierStorage(ServiceProvider *owner) : provider(owner)
{
}

bool SupplierStorage::contains(const QString &supcode)
{
    {
        // The inner scope ends the lock before the fetch, so the blocking call never runs while
        // the table is locked.
        QMutexLocker locker(&lock);
        if (suppliers.contains(supcode))
            return true;
    }
    // Two threads missing the same code may both fetch it, and the later insert replaces the
    // earlier one.
    _insert(supcode);
    QMutexLocker locker(&lock);
    // Asked again, because the fetch stores nothing when the server has no row; the answer is then
    // false.
    return suppliers.contains(supcode);
}

SupplierRecord SupplierStorage::value(const QString &supcode) const
{
    QMutexLocker locker(&lock);
    return suppliers.value(supcode);
}

void SupplierStorage::_insert(const QString &supcode)
{
    // The call runs outside the lock, which is taken only to store the
    // answer: no other thread waits for the server.
    const QString logPrefix = prefix(QStringLiteral("Minfos::SupplierStorage::_insert(%1)").arg(supcode));
    log(logPrefix + QStringLiteral("START"));
    const QString pharmacyCode = provider->pharmacyCode();
    const Legacy::Q1__ArrayOfField key =
        ServiceProvider::legacyFields({{QStringLiteral("phcode"), pharmacyCode}, {QStringLiteral("supcode"), supcode}});
    const Legacy::TNS__LegacyFindRecords parameters =
        ServiceProvider::legacyFindRecords(QStringLiteral("SUPPLIER"), 1, key, key, 1);
    const std::unique_ptr<Legacy::LegacyDataAccessService> service = provider->createLegacyDataAccessService();
    const Legacy::TNS__LegacyFindRecordsResponse response =
        SoapCall::call(*service, provider->serviceAccess(), parameters);
    const QList<QSharedPointer<Legacy::Q1__Record>> records =
        response.legacyFindRecordsResult().records().record();
    {
        QMutexLocker locker(&lock);
        for (const QSharedPointer<Legacy::Q1__Record> &record : records) {
            // Null records and records without fields are skipped; when several rows arrive, each
            // insert under the same code replaces the last, so the final row wins.
            if (record && record->hasValueForFields())
                suppliers.insert(supcode, SupplierRecord::fromRecord(*record));
        }
    }
    log(logPrefix + QStringLiteral("COMPLETE"));
}

} // namespace Minfos
