#pragma once

#include "soap/minfossoap.h"

#include <QDateTime>
#include <QHash>
#include <QRecursiveMutex>
#include <QString>

namespace Minfos {

class ServiceProvider;

// One cached product. The empty record (what a lookup that finds nothing
// returns) holds -1 in its numbers, empty texts and a null expiry.
struct ProductRecord
{
    int prodNo = -1;
    int mnpn = -1;
    int schedule = -1;
    QString name;
    // The ConceptCode of the first AMT reference in the "tpp" reference set
    // (compared trimmed and lower-cased); empty when there is none.
    QString tpp;
    int packQuantity = -1;
    QDateTime expiry;

    // The product's six fields; expiry stays null for the inserter to set.
    static ProductRecord fromProduct(const Product::Q1__Product &product);
};

// The products the runners refer to, by product code and by MNPN, each
// entry good until its expiry. A lookup that misses fetches the product
// with a blocking call before it answers.
//
// Threads: any. Every operation on the tables takes the storage's
// recursive mutex, so the asynchronous reads of the main thread and the
// synchronous read on a pool thread share one cache. A blocking fetch runs
// outside the mutex (it takes it only to insert what came), so no thread
// waits for the server because another one asked it. Never held together
// with the supplier storage's mutex.
class ProductStorage
{
public:
    explicit ProductStorage(ServiceProvider *provider);

    // Stores record under its prodNo (replacing every field) and maps its
    // mnpn to it (replacing an older mapping); logs the mapping.
    void insert(const ProductRecord &record);
    // Inserts products just received, each good for the record lifetime.
    void insertFetched(const QList<Product::Q1__Product> &fetched);
    // Whether a fresh entry for prodNo is there after an expired one was
    // dropped and a missing one fetched.
    bool contains(int prodNo);
    bool containsMnpn(int mnpn);
    // The same, never fetching.
    bool isCached(int prodNo);
    bool isCachedMnpn(int mnpn);
    // A copy of the entry, expired or not, or the empty record.
    ProductRecord value(int prodNo) const;
    ProductRecord valueMnpn(int mnpn) const;
    void clear();
    // The number of products held (the provider logs it).
    int size() const;

    // Blocking fetches of one product, inserted when the server has it; in
    // the window's thread they wait in a nested loop (SoapCall::call).
    void _insert(int prodNo);
    void _insertMnpn(int mnpn);
    // Drops prodNo, and its mnpn's mapping while that still names prodNo.
    void _remove(int prodNo);

    // The record lifetime, one for every storage of the process.
    static int recordLifetimeSeconds();
    static void setRecordLifetimeSeconds(int seconds);

private:
    // The blocking fetch of one product by code or MNPN (ProductRequests).
    template <class Kind>
    void fetch(int code, const char *operation);

    ServiceProvider *provider;
    QHash<int, ProductRecord> products;
    QHash<int, int> mnpnToProdNo;
    mutable QRecursiveMutex lock;
};

} // namespace Minfos
