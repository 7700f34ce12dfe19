// The provider's chains of asynchronous calls: the prebuild's BUSINESS
// listing and PRODUCT7 scan, and the product loads by code and by MNPN.
#include "serviceprovider.h"

#include "legacypage.h"
#include "minfoslog.h"
#include "productrequests.h"
#include "soapcall.h"

#include <QMutexLocker>

#include <algorithm>
#include <climits>

namespace Minfos {
namespace {

// This is the upper key of every PRODUCT7 page, sent as text. Each page runs from its first code
// up to this key.
constexpr char scanEndKey[] = "10000000";

} // namespace

// What the provider adds to the two kinds of product request.
struct ServiceProvider::ByCode : ProductRequests::ByCode
{
    static constexpr const char *operation = "Minfos::ServiceProvider::createProdNoToProductHash";
    static void announce(ServiceProvider *provider) { emit provider->productDoneOK(); }
};

struct ServiceProvider::ByMnpn : ProductRequests::ByMnpn
{
    static constexpr const char *operation = "Minfos::ServiceProvider::createProdNoToProductHashFromMnpn";
    static void announce(ServiceProvider *provider) { emit provider->productFromMnpnDoneOK(); }
};

template <class Reply, class Service, class Request>
void ServiceProvider::chainCall(std::unique_ptr<Service> owned, const Request &request,
                                std::function<void(const Reply &)> onReply, FaultHandler onFault)
{
    // Ownership leaves the unique_ptr here. From now on the client stays in chainClients until
    // release or the destructor deletes it.
    Service *client = owned.release();
    {
        QMutexLocker locker(&clientsMutex);
        chainClients.insert(client);
    }
    // The client is the context: the handlers run in its thread, the one
    // that started the chain.
    connect(client, &Service::soapError, client, [this, client, onFault](const QString &method, const KDSoapMessage &fault) {
        // Reply and fault each call release first, and only the first to arrive finds the client
        // in the set. A fault after a reply, or a reply after the destructor, therefore runs no
        // handler.
        if (release(client))
            onFault(method, fault);
    });
    // The current access is fetched at send time, so the reply is held to the limit of its kind.
    // The reply handler goes through release just as the fault handler does.
    SoapCall::sendAs<Reply>(*client, serviceAccess(), request, [this, client, onReply](const Reply &reply) {
        if (release(client))
            onReply(reply);
    });
}

bool ServiceProvider::release(QObject *client)
{
    bool ours = false;
    {
        QMutexLocker locker(&clientsMutex);
        // remove is true only for the first caller, so the handlers run at most once.
        ours = chainClients.remove(client);
    }
    // release runs inside the handlers of the client's own call, so the client is deleted once
    // control is back in the event loop.
    if (ours)
        client->deleteLater();
    return ours;
}

void ServiceProvider::productChainFault(const QString &logPrefix, const QString &method, const KDSoapMessage &fault,
                                        QPointer<ProductLoadTicket> ticket)
{
    // Clearing the flag lets a new buildProductCache start after any failed product chain.
    building.store(false);
    log(logPrefix + method + QStringLiteral(" Failed: ") + fault.faultAsString());
    emit soapError(logPrefix + method, fault);
    // The ticket is a QPointer, so a ticket destroyed while the chain ran is skipped.
    if (ticket)
        emit ticket->failed(logPrefix + method, fault);
}

void ServiceProvider::createProdNoToProductHash(const QList<int> &productCodes, ProductLoadTicket *ticket)
{
    productStep<ByCode>(productCodes, ticket);
}

void ServiceProvider::createProdNoToProductHashFromMnpn(const QList<int> &mnpns, ProductLoadTicket *ticket)
{
    productStep<ByMnpn>(mnpns, ticket);
}

template <class Kind>
void ServiceProvider::productStep(const QList<int> &codes, QPointer<ProductLoadTicket> ticket)
{
    const QString logPrefix = prefix(QLatin1String(Kind::operation));
    log(logPrefix + QStringLiteral("START"));
    // Every load ends here: an empty list, whether first or after the last batch, ends the chain
    // within this call.
    if (codes.isEmpty()) {
        endProductChain<Kind>(ticket);
        return;
    }
    // Batches go one after another, each sent from the previous reply. For example, 1200 codes
    // give requests of 500, 500 and 200, then an empty rest that ends the chain.
    const QList<int> batch = codes.mid(0, productBatchSize);
    const QList<int> rest = codes.mid(batch.size());
    chainCall<typename Kind::Response>(
        createProductService(), Kind::request(batch),
        [this, logPrefix, rest, ticket](const typename Kind::Response &response) {
            // A reply without its result ends the chain as a fault, and the codes still in rest
            // are never requested.
            if (!Kind::hasResult(response)) {
                productChainFault(logPrefix, QLatin1String(Kind::method),
                                  missingResultFault(QLatin1String(Kind::resultElement)), ticket);
                return;
            }
            const QList<Product::Q1__Product> found = Kind::productsOf(response);
            log(logPrefix + QStringLiteral("Found #products: %1").arg(found.size()));
            // Products are stored batch by batch, so a later fault leaves the earlier batches in
            // the storage.
            products.insertFetched(found);
            log(logPrefix + QStringLiteral("COMPLETE"));
            productStep<Kind>(rest, ticket);
        },
        [this, logPrefix, ticket](const QString &method, const KDSoapMessage &fault) {
            productChainFault(logPrefix, method, fault, ticket);
        });
}

template <class Kind>
void ServiceProvider::endProductChain(QPointer<ProductLoadTicket> ticket)
{
    const QString logPrefix = prefix(QLatin1String(Kind::operation));
    // The flag is cleared before the signal, so productCacheDoneOK carries true unless another
    // build has started in between.
    building.store(false);
    log(logPrefix + QStringLiteral("mnpnToProductHash.size(): %1").arg(products.size()));
    log(logPrefix + QStringLiteral("COMPLETE"));
    emit productCacheDoneOK(!building.load());
    Kind::announce(this);
    if (ticket)
        emit ticket->done();
}

void ServiceProvider::debugPharmacyCodes()
{
    const QString logPrefix = prefix(QStringLiteral("Minfos::ServiceProvider::debugPharmacyCodes"));
    // Lists the BUSINESS table on key 1, with phcode from 001 to 999, at most 1000 rows.
    const Legacy::TNS__LegacyFindRecords parameters =
        legacyFindRecords(QStringLiteral("BUSINESS"), 1, legacyFields({{QStringLiteral("phcode"), QStringLiteral("001")}}),
                          legacyFields({{QStringLiteral("phcode"), QStringLiteral("999")}}), 1000);
    // Unlike a product chain's fault, this one only logs and emits soapError. The build flag is
    // not touched, so the scan alone decides when the build ends.
    const auto fault = [this, logPrefix](const QString &method, const KDSoapMessage &message) {
        log(logPrefix + method + QStringLiteral(" Failed: ") + message.faultAsString());
        emit soapError(logPrefix + method, message);
    };
    chainCall<LegacyPage>(
        createLegacyDataAccessService(), parameters,
        [logPrefix, fault](const LegacyPage &page) {
            if (!page.hasResult()) {
                fault(QStringLiteral("legacyFindRecords"), missingResultFault(QStringLiteral("LegacyFindRecordsResult")));
                return;
            }
            log(logPrefix + QStringLiteral("Found business table, size: %1").arg(page.size()));
            if (!page.error().isEmpty())
                log(logPrefix + QStringLiteral("BUSINESS : Error: ") + page.error());
            for (int record = 0; record < page.size(); ++record) {
                // Records without fields are skipped; each other record gives one log line of
                // name, state, phcode and phgroup.
                if (!page.hasFields(record))
                    continue;
                const auto column = [&page, record](const char *name) {
                    return page.value(record, QLatin1String(name));
                };
                log(logPrefix + column("name") + QLatin1Char(' ') + column("state") + QLatin1Char(' ')
                    + column("phcode") + QLatin1Char(' ') + column("phgroup"));
            }
        },
        fault);
}

void ServiceProvider::createProductNumberToMnpnHash(int firstCode)
{
    const QString logPrefix = prefix(QStringLiteral("Minfos::ServiceProvider::createProductNumberToMnpnHash"));
    log(logPrefix + QStringLiteral("Building product number to mnpn hash from prod_no: %1").arg(firstCode));
    const QString productNumber = QStringLiteral("prod_no");
    // Requests one page: prod_no from firstCode up to the end key, at most productScanPageSize
    // rows. Its reply decides whether another page follows.
    const Legacy::TNS__LegacyFindRecords parameters = legacyFindRecords(
        QStringLiteral("PRODUCT7"), 1, legacyFields({{productNumber, QString::number(firstCode)}}),
        legacyFields({{productNumber, QLatin1String(scanEndKey)}}), productScanPageSize);
    chainCall<LegacyPage>(
        createLegacyDataAccessService(), parameters,
        [this, firstCode](const LegacyPage &page) { onProductScanPage(firstCode, page); },
        [this, logPrefix](const QString &method, const KDSoapMessage &fault) {
            // No ticket is passed, because the prebuild's scan reports only through the provider's
            // signals.
            productChainFault(logPrefix, method, fault, nullptr);
        });
}

void ServiceProvider::onProductScanPage(int firstCode, const LegacyPage &page)
{
    const QString logPrefix = prefix(QStringLiteral("Minfos::ServiceProvider::createProductNumberToMnpnHash"));
    if (!page.hasResult()) {
        productChainFault(logPrefix, QStringLiteral("legacyFindRecords"),
                          missingResultFault(QStringLiteral("LegacyFindRecordsResult")), nullptr);
        return;
    }
    log(logPrefix + QStringLiteral("PRODUCT7 : Requested %1 <= prod_no <= %2. Found %3 records")
                        .arg(firstCode)
                        .arg(QLatin1String(scanEndKey))
                        .arg(page.size()));
    if (!page.error().isEmpty())
        log(logPrefix + QStringLiteral("PRODUCT7 : Error: ") + page.error());
    // An empty page means no more rows up to the end key, so the collected codes are loaded.
    if (page.size() == 0) {
        endProductScan(logPrefix);
        return;
    }

    // The next page starts above the largest code read on this one, so that
    // rows out of order, repeated or unreadable cannot restart the scan.
    qint64 largest = -1;
    {
        const QString productNumber = QStringLiteral("prod_no");
        QMutexLocker locker(&productNumbersMutex);
        for (int record = 0; record < page.size(); ++record) {
            if (!page.hasFields(record))
                continue;
            const QString text = page.value(record, productNumber);
            // Rows without prod_no add nothing. A text that is not a decimal number is stored as 0
            // and does not move largest.
            if (text.isEmpty())
                continue;
            bool ok = false;
            const int code = text.toInt(&ok, 10);
            productNumbers.insert(ok ? code : 0);
            if (ok)
                largest = std::max<qint64>(largest, code);
        }
    }
    // largest stays -1 when no row parsed, so there is no code to start the next page from.
    if (largest < 0) {
        log(logPrefix + QStringLiteral("PRODUCT7 : no prod_no on this page is a number; the scan ends here"));
        endProductScan(logPrefix);
        return;
    }
    const qint64 next = largest + 1;
    // Example: a page from 1 whose largest code is 4999 gives next 5000. A next at or below
    // firstCode would fetch the same range again, and one above INT_MAX would not fit the int the
    // next call takes.
    if (next <= firstCode || next > INT_MAX) {
        log(logPrefix + QStringLiteral("PRODUCT7 : the next page would start at %1, not above %2; the scan ends here")
                            .arg(next)
                            .arg(firstCode));
        endProductScan(logPrefix);
        return;
    }
    createProductNumberToMnpnHash(int(next));
}

void ServiceProvider::endProductScan(const QString &logPrefix)
{
    QList<int> codes;
    {
        QMutexLocker locker(&productNumbersMutex);
        codes = productNumbers.values();
    }
    // In code order, so that the same table gives the same requests.
    std::sort(codes.begin(), codes.end());
    log(logPrefix + QStringLiteral("productNumbers.size(): %1").arg(codes.size()));
    log(logPrefix + QStringLiteral("COMPLETE"));
    // The scan ends in a load by code with no ticket. Its end, in endProductChain, clears the
    // build flag and emits productCacheDoneOK(true) and productDoneOK.
    createProdNoToProductHash(codes);
}

} // namespace Minfos
