/*
 * Sets up the provider from the settings and makes its Minfos service clients. The base URL and
 * service access are shared across threads under accessMutex. setUrl swaps both together, and
 * createService copies both under the lock, so a client never mixes an old URL with new
 * credentials. The chain clients in chainClients, under clientsMutex, are what the destructor
 * drains. buildProductCache clears the caches and, for a prebuild, starts the chains that refill
 * them.
 */
#include "serviceprovider.h"

#include "minfoslog.h"
#include "settings/boundednumber.h"

#include <KDSoapClient/KDSoapAuthentication.h>
#include <KDSoapClient/KDSoapClientInterface.h>

#include <QMutexLocker>
#include <QSettings>
#include <QThread>

#include <climits>

namespace Minfos {

ServiceProvider::ServiceProvider(QSettings *s) : settings(s), products(this), suppliers(this)
{
    // soapError reaches receivers on other threads queued.
    qRegisterMetaType<KDSoapMessage>("KDSoapMessage");
    access = ServiceAccess::read(*settings);
    // The lifetime is set on ProductStorage as a whole, not on this provider's storage alone. It
    // is read between 0 and INT_MAX, with defaultRecordLifetimeSeconds as the default.
    ProductStorage::setRecordLifetimeSeconds(int(BoundedNumber::read(*settings, QLatin1String(recordLifetimeKey),
                                                                     defaultRecordLifetimeSeconds, 0, INT_MAX)
                                                     .value));
}

ServiceProvider::~ServiceProvider()
{
    // Late replies must find no handler: each handler refers to this object.
    QMutexLocker locker(&clientsMutex);
    // Each client is first cut off from every receiver, so a late reply reaches no handler. A
    // client on this thread is deleted at once; one on another thread is left to its own event
    // loop through deleteLater.
    for (QObject *client : qAsConst(chainClients)) {
        QObject::disconnect(client, nullptr, nullptr, nullptr);
        if (client->thread() == QThread::currentThread())
            delete client;
        else
            client->deleteLater();
    }
    // With the set empty, release finds no client, so any handler that still runs calls nothing.
    chainClients.clear();
}

void ServiceProvider::setUrl(const QString &url)
{
    // The settings are read before the lock is taken, so the lock guards only the swap of URL and
    // access together.
    const ServiceAccess fresh = ServiceAccess::read(*settings);
    QMutexLocker locker(&accessMutex);
    baseUrl = url;
    access = fresh;
}

QString ServiceProvider::url() const
{
    QMutexLocker locker(&accessMutex);
    return baseUrl;
}

ServiceAccess ServiceProvider::serviceAccess() const
{
    QMutexLocker locker(&accessMutex);
    return access;
}

bool ServiceProvider::isBuildingProductCache() const
{
    return building.load();
}

ProductStorage *ServiceProvider::productStorage()
{
    return &products;
}

SupplierStorage *ServiceProvider::supplierStorage()
{
    return &suppliers;
}

QString ServiceProvider::pharmacyCode() const
{
    return settings->value(QLatin1String(pharmacyCodeKey), QStringLiteral("001")).toString();
}

// URL and access are copied under the lock, and the lock is dropped before the client is built.
// The end point is base, then "/", then MinfosSoap's path for the service.
template <class Service>
std::unique_ptr<Service> ServiceProvider::createService(const QString &service) const
{
    QString base;
    ServiceAccess credentials;
    {
        QMutexLocker locker(&accessMutex);
        base = baseUrl;
        credentials = access;
    }
    auto client = std::make_unique<Service>();
    client->setEndPoint(base + QLatin1Char('/') + MinfosSoap::servicePath(service));
    client->setSoapVersion(KDSoapClientInterface::SOAP1_1);
    KDSoapAuthentication authentication;
    authentication.setUser(credentials.user);
    authentication.setPassword(credentials.password);
    client->clientInterface()->setAuthentication(authentication);
    // The client interface carries the bound its calls are held to.
    client->clientInterface()->setTimeout(credentials.timeoutMs);
    return client;
}

std::unique_ptr<Product::ProductService> ServiceProvider::createProductService() const
{
    return createService<Product::ProductService>(QStringLiteral("Product"));
}

std::unique_ptr<Legacy::LegacyDataAccessService> ServiceProvider::createLegacyDataAccessService() const
{
    return createService<Legacy::LegacyDataAccessService>(QStringLiteral("Legacy"));
}

std::unique_ptr<Script::ScriptService> ServiceProvider::createScriptService() const
{
    return createService<Script::ScriptService>(QStringLiteral("Script"));
}

std::unique_ptr<Customer::CustomerService> ServiceProvider::createCustomerService() const
{
    return createService<Customer::CustomerService>(QStringLiteral("Customer"));
}

std::unique_ptr<Prescriber::PrescriberService> ServiceProvider::createPrescriberService() const
{
    return createService<Prescriber::PrescriberService>(QStringLiteral("Prescriber"));
}

std::unique_ptr<Pharmacist::PharmacistService> ServiceProvider::createPharmacistService() const
{
    return createService<Pharmacist::PharmacistService>(QStringLiteral("Pharmacist"));
}

Legacy::Q1__ArrayOfField ServiceProvider::legacyFields(const QList<QPair<QString, QString>> &namesAndValues)
{
    QList<Legacy::Q1__Field> fields;
    for (const auto &nameAndValue : namesAndValues) {
        Legacy::Q1__Field field;
        field.setName(nameAndValue.first);
        field.setValue(nameAndValue.second);
        fields << field;
    }
    Legacy::Q1__ArrayOfField array;
    array.setField(fields);
    return array;
}

Legacy::TNS__LegacyFindRecords ServiceProvider::legacyFindRecords(const QString &table, int keyNumber,
                                                                  const Legacy::Q1__ArrayOfField &begin,
                                                                  const Legacy::Q1__ArrayOfField &end,
                                                                  int maximumCount)
{
    Legacy::Q1__FindRecordsRequest request;
    request.setTable(table);
    request.setKeyNumber(keyNumber);
    request.setBeginKeyFields(begin);
    request.setEndKeyFields(end);
    request.setMaximumCount(maximumCount);
    Legacy::TNS__LegacyFindRecords parameters;
    parameters.setFindRequest(request);
    return parameters;
}

// Builds a SOAP 1.1 fault with code Server and the text "The reply holds no <element>". A reply
// without its result then takes the same path as a real fault.
KDSoapMessage ServiceProvider::missingResultFault(const QString &element)
{
    KDSoapMessage fault;
    fault.createFaultMessage(QStringLiteral("Server"), QStringLiteral("The reply holds no %1").arg(element),
                             KDSoap::SOAP1_1);
    return fault;
}

// The product numbers collected by a scan are cleared first, under their own mutex, and then the
// product storage.
void ServiceProvider::clearCache()
{
    log(prefix(QStringLiteral("Minfos::ServiceProvider::clearCache")) + QStringLiteral("START"));
    {
        QMutexLocker locker(&productNumbersMutex);
        productNumbers.clear();
    }
    products.clear();
}

void ServiceProvider::buildProductCache(bool prebuild)
{
    // Only a prebuild sets the flag. A plain clear leaves it false, so plain clears never refuse
    // each other.
    if (building.load()) {
        log(prefix(QStringLiteral("Minfos::ServiceProvider::buildProductCache")) + QStringLiteral("is already running"));
        return;
    }
    building.store(prebuild);
    clearCache();
    // productCacheDoneOK is true at once for a plain clear. For a prebuild it is false here and
    // turns true when the load by code ends.
    emit productCacheDoneOK(!prebuild);
    if (prebuild) {
        // The BUSINESS listing and the PRODUCT7 scan from code 1 are two separate chains. Only the
        // scan leads on to the product load and the end of the build.
        debugPharmacyCodes();
        createProductNumberToMnpnHash(1);
    }
}

} // namespace Minfos
