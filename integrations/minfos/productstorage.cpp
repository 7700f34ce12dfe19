/*
 * Caches products by product code and by MNPN, each entry stamped with an expiry from a lifetime
 * shared by the whole process, and fills misses with a blocking Product service call made through
 * the provider. Lookups such as contains first ask the tables under a recursive mutex and drop an
 * expired entry on the way; only then do they fetch, with the mutex released, and they retake it
 * to insert. The ByCode and ByMnpn kinds let one fetch template serve both keys.
 */
#include "productstorage.h"

#include "minfosclock.h"
#include "minfoslog.h"
#include "productrequests.h"
#include "serviceprovider.h"
#include "soapcall.h"

#include <QMutexLocker>

#include <atomic>
#include <memory>

namespace Minfos {
namespace {

// The default lifetime is 86400 seconds, a day; it is atomic because storages on any thread read
// it.
std::atomic<int> g_recordLifetimeSeconds{86400};

// For operation "_insert" and argument 42 this gives "Minfos::ProductStorage::_insert(42)"
// followed by four blanks.
QString fetchPrefix(const char *operation, int argument)
{
    return prefix(QStringLiteral("Minfos::ProductStorage::%1(%2)").arg(QLatin1String(operation)).arg(argument));
}

} // namespace

ProductRecord ProductRecord::fromProduct(const Product::Q1__Product &product)
{
    ProductRecord record;
    record.prodNo = product.code();
    record.mnpn = product.mnpn();
    record.schedule = product.drugSchedule();
    record.name = product.name();
    record.packQuantity = product.quantityPerPackage();
    // A set written " TPP " matches; a product with two tpp references keeps the first one's code.
    const QList<Product::Q1__AMTReference> references = product.aMTReferences().aMTReference();
    for (const Product::Q1__AMTReference &reference : references) {
        if (reference.referenceSet().trimmed().toLower() == QLatin1String("tpp")) {
            record.tpp = reference.conceptCode();
            break;
        }
    }
    return record;
}

ProductStorage::ProductStorage(ServiceProvider *owner) : provider(owner)
{
}

int ProductStorage::recordLifetimeSeconds()
{
    return g_recordLifetimeSeconds.load();
}

void ProductStorage::setRecordLifetimeSeconds(int seconds)
{
    g_recordLifetimeSeconds.store(seconds);
}

void ProductStorage::insert(const ProductRecord &record)
{
    QMutexLocker locker(&lock);
    products.insert(record.prodNo, record);
    // An MNPN already mapped to another product now points here; that product's entry stays,
    // reachable by code only.
    mnpnToProdNo.insert(record.mnpn, record.prodNo);
    log(prefix(QStringLiteral("Minfos::ProductStorage::insert"))
        + QStringLiteral("Added new mapping mnpn->prodno: %1->%2").arg(record.mnpn).arg(record.prodNo));
}

bool ProductStorage::contains(int prodNo)
{
    {
        QMutexLocker locker(&lock);
        // isCached takes the lock again, which the recursive mutex allows, and drops an expired
        // entry, so an expired product falls through to a fresh fetch.
        if (isCached(prodNo))
            return true;
    }
    log(prefix(QStringLiteral("Minfos::ProductStorage::contains"))
        + QStringLiteral("prodno %1 is not found in the cache. This is not supposed to happen").arg(prodNo));
    // After the fetch, presence alone decides: a just-inserted entry is fresh, and a product the
    // server lacks is still absent, which gives false.
    _insert(prodNo);
    QMutexLocker locker(&lock);
    return products.contains(prodNo);
}

bool ProductStorage::containsMnpn(int mnpn)
{
    {
        QMutexLocker locker(&lock);
        const auto mapped = mnpnToProdNo.constFind(mnpn);
        if (mapped != mnpnToProdNo.constEnd() && isCached(mapped.value()))
            return true;
    }
    log(prefix(QStringLiteral("Minfos::ProductStorage::containsMnpn"))
        + QStringLiteral("mnpn %1 is not found in the cache. This is not supposed to happen").arg(mnpn));
    _insertMnpn(mnpn);
    QMutexLocker locker(&lock);
    // This is true only when the server returned a product carrying this MNPN, since the mapping
    // then names it.
    return mnpnToProdNo.contains(mnpn);
}

bool ProductStorage::isCached(int prodNo)
{
    QMutexLocker locker(&lock);
    const auto entry = products.constFind(prodNo);
    if (entry == products.constEnd())
        return false;
    // An entry whose expiry is the current time is still fresh.
    if (entry->expiry < now()) {
        // Example: an entry inserted at 09:00 with a 3600-second lifetime expires at 10:00, and a
        // call at 10:00:01 removes it and its mapping here.
        _remove(prodNo);
        return false;
    }
    return true;
}

bool ProductStorage::isCachedMnpn(int mnpn)
{
    QMutexLocker locker(&lock);
    const auto mapped = mnpnToProdNo.constFind(mnpn);
    return mapped != mnpnToProdNo.constEnd() && isCached(mapped.value());
}

ProductRecord ProductStorage::value(int prodNo) const
{
    QMutexLocker locker(&lock);
    return products.value(prodNo);
}

ProductRecord ProductStorage::valueMnpn(int mnpn) const
{
    QMutexLocker locker(&lock);
    // An unmapped MNPN looks up code -1 in place of a real code.
    return products.value(mnpnToProdNo.value(mnpn, -1));
}

void ProductStorage::clear()
{
    QMutexLocker locker(&lock);
    products.clear();
    mnpnToProdNo.clear();
}

int ProductStorage::size() const
{
    QMutexLocker locker(&lock);
    return products.size();
}

template <class Kind>
void ProductStorage::fetch(int code, const char *operation)
{
    // Not under the lock: a reader on another thread (the window's) must
    // never wait for the server. Two fetches of one code insert it twice.
    const std::unique_ptr<Product::ProductService> service = provider->createProductService();
    // The request wraps code in a one-element list; the service client is freed when this function
    // returns.
    const typename Kind::Response response = SoapCall::call(*service, provider->serviceAccess(), Kind::request({code}));
    // A reply without its result element inserts and logs nothing, and the caller's re-check then
    // reports the product missing.
    if (!Kind::hasResult(response))
        return;
    const QList<Product::Q1__Product> fetched = Kind::productsOf(response);
    log(fetchPrefix(operation, code) + QStringLiteral("Found #products: %1").arg(fetched.size()));
    insertFetched(fetched);
}

void ProductStorage::insertFetched(const QList<Product::Q1__Product> &fetched)
{
    QMutexLocker locker(&lock);
    // One expiry, read once under the lock, stamps the whole batch.
    const QDateTime expiry = now().addSecs(recordLifetimeSeconds());
    for (const Product::Q1__Product &product : fetched) {
        ProductRecord record = ProductRecord::fromProduct(product);
        record.expiry = expiry;
        insert(record);
    }
}

void ProductStorage::_insert(int prodNo)
{
    fetch<ProductRequests::ByCode>(prodNo, "_insert");
}

void ProductStorage::_insertMnpn(int mnpn)
{
    fetch<ProductRequests::ByMnpn>(mnpn, "_insertMnpn");
}

void ProductStorage::_remove(int prodNo)
{
    QMutexLocker locker(&lock);
    const auto entry = products.constFind(prodNo);
    if (entry == products.constEnd())
        return;
    const int mnpn = entry->mnpn;
    products.erase(entry);
    const QString logPrefix = prefix(QStringLiteral("Minfos::ProductStorage::_remove"));
    // A newer product may have taken the MNPN over; its mapping stays.
    const auto mapped = mnpnToProdNo.find(mnpn);
    if (mapped != mnpnToProdNo.end() && mapped.value() == prodNo) {
        mnpnToProdNo.erase(mapped);
        log(logPrefix + QStringLiteral("Removed existing mapping mnpn->prodno: %1->%2").arg(mnpn).arg(prodNo));
    } else {
        log(logPrefix + QStringLiteral("Removed prodno %1; mnpn %2 maps to another product").arg(prodNo).arg(mnpn));
    }
}

} // namespace Minfos
