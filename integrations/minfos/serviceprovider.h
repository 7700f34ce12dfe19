#pragma once

#include "productloadticket.h"
#include "productstorage.h"
#include "serviceaccess.h"
#include "soap/minfossoap.h"
#include "supplierstorage.h"

#include <KDSoapClient/KDSoapMessage.h>

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QSettings;

namespace Minfos {

class LegacyPage;

// How the Minfos integration reaches the pharmacy's Minfos server: service
// clients made ready for use, the product and supplier caches, and the
// chains of asynchronous calls that fill the product cache (a whole
// prebuild, or a targeted load of the codes a runner needs).
//
// Ownership: MinfosApi holds one for its lifetime. A factory's client
// belongs to the caller. The clients of the provider's own chains belong to
// the provider until their reply or fault has been handled; destroying the
// provider drops them, so no handler of a late reply runs.
//
// Threads: the provider lives on the main thread. The factories, the
// storages and the targeted loads may be used from any thread: a client is
// made in the calling thread and a chain's handlers run in the thread that
// started it, which must run an event loop until the chain ends (a pool
// thread's nested loop does). The signals are emitted in that thread too,
// so receivers on other threads get them queued. A chain started on
// another thread must have ended before the provider is destroyed.
//
// Failures: every SOAP fault of a chain ends that chain, clears the build
// flag, is logged as prefix + method + " Failed: " + the fault's text and
// is emitted as soapError (and on the load's ticket). A reply without its
// result element counts as such a fault.
class ServiceProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *recordLifetimeKey = "Integration/MinfosProductRecordTTL";
    static constexpr const char *pharmacyCodeKey = "Integration/minfosPharmacyCode";
    static constexpr int defaultRecordLifetimeSeconds = 86400;
    // Codes per GetProducts / GetProductsByMnpns request of a chain.
    static constexpr int productBatchSize = 500;
    // Rows per PRODUCT7 page of the prebuild's scan.
    static constexpr int productScanPageSize = 5000;

    // settings is not owned and must outlive the provider; it is read on the
    // provider's thread only.
    explicit ServiceProvider(QSettings *settings);
    ~ServiceProvider() override;

    // Also re-reads the service user, password and time-out.
    void setUrl(const QString &url);
    QString url() const;
    bool isBuildingProductCache() const;
    ProductStorage *productStorage();
    SupplierStorage *supplierStorage();
    // The pharmacy code setting, "001" when absent (provider's thread).
    QString pharmacyCode() const;
    // The user, password and time-out the factories give every client.
    ServiceAccess serviceAccess() const;

    // Clients with no parent: end point base URL + "/" + the service's
    // path, SOAP 1.1, the service credentials and the SOAP time-out.
    std::unique_ptr<Product::ProductService> createProductService() const;
    std::unique_ptr<Legacy::LegacyDataAccessService> createLegacyDataAccessService() const;
    std::unique_ptr<Script::ScriptService> createScriptService() const;
    std::unique_ptr<Customer::CustomerService> createCustomerService() const;
    std::unique_ptr<Prescriber::PrescriberService> createPrescriberService() const;
    std::unique_ptr<Pharmacist::PharmacistService> createPharmacistService() const;

    // Empties the product cache and, with prebuild, fills it from the
    // server: the PRODUCT7 scan, then every product by code. Refused while a
    // build runs.
    void buildProductCache(bool prebuild);
    void clearCache();
    // Lists the BUSINESS table into the log.
    void debugPharmacyCodes();
    // One page of the prebuild's PRODUCT7 scan from firstCode on.
    void createProductNumberToMnpnHash(int firstCode);
    // Loads the products of these codes (MNPNs), 500 per request, into the
    // product storage. The end, or a fault, is told on ticket when given;
    // an empty list ends the load during the call.
    void createProdNoToProductHash(const QList<int> &productCodes, ProductLoadTicket *ticket = nullptr);
    void createProdNoToProductHashFromMnpn(const QList<int> &mnpns, ProductLoadTicket *ticket = nullptr);

    // Request values as the callers fill them.
    template <class IntArray>
    static IntArray intArray(const QList<int> &values)
    {
        IntArray array;
        array.setInt(values);
        return array;
    }
    static Legacy::Q1__ArrayOfField legacyFields(const QList<QPair<QString, QString>> &namesAndValues);
    static Legacy::TNS__LegacyFindRecords legacyFindRecords(const QString &table, int keyNumber,
                                                            const Legacy::Q1__ArrayOfField &begin,
                                                            const Legacy::Q1__ArrayOfField &end, int maximumCount);
    // The fault a reply without its result element stands for.
    static KDSoapMessage missingResultFault(const QString &element);

signals:
    void soapError(QString method, KDSoapMessage fault);
    void productCacheDoneOK(bool val);
    void productDoneOK();
    void productFromMnpnDoneOK();

private:
    struct ByCode;
    struct ByMnpn;
    using FaultHandler = std::function<void(const QString &method, const KDSoapMessage &fault)>;

    template <class Service>
    std::unique_ptr<Service> createService(const QString &service) const;
    // Hands a chain's client to the provider and sends request on it, the
    // reply read as Reply (SoapCall::sendAs): reply or fault runs once, in
    // the client's thread, and releases the client.
    template <class Reply, class Service, class Request>
    void chainCall(std::unique_ptr<Service> client, const Request &request, std::function<void(const Reply &)> onReply,
                   FaultHandler onFault);
    bool release(QObject *client);

    template <class Kind>
    void productStep(const QList<int> &codes, QPointer<ProductLoadTicket> ticket);
    template <class Kind>
    void endProductChain(QPointer<ProductLoadTicket> ticket);
    // A fault of a product chain (the scan or a load).
    void productChainFault(const QString &logPrefix, const QString &method, const KDSoapMessage &fault,
                           QPointer<ProductLoadTicket> ticket);
    void onProductScanPage(int firstCode, const LegacyPage &page);
    void endProductScan(const QString &logPrefix);

    QSettings *settings;
    mutable QMutex accessMutex;          // guards baseUrl and access
    QString baseUrl;
    ServiceAccess access;
    ProductStorage products;
    SupplierStorage suppliers;
    QMutex productNumbersMutex;
    QSet<int> productNumbers;
    std::atomic<bool> building{false};
    QMutex clientsMutex;
    QSet<QObject *> chainClients;        // clients whose reply is awaited
};

} // namespace Minfos
