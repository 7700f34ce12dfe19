// The Minfos service provider against the loopback stand-in: its clients,
// the prebuild's scan and product chain, the targeted loads with their
// tickets, and every way a chain can fail.
#include "minfosprovidertesting.h"

#include "logcapture.h"
#include "minfos/minfosclock.h"
#include "minfos/serviceaccess.h"
#include "testenvironment.h"

#include <KDSoapClient/KDSoapClientInterface.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <climits>

using namespace MinfosProviderTesting;

// QList<QStringList> is a data column of scanEnds, so QTest needs it registered as a metatype.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

// The provider's log lines are a qualified method name, four spaces, then the message. These
// prefixes are the method part, and the tests append the message to build each expected line.
const QString scanPrefix = QStringLiteral("Minfos::ServiceProvider::createProductNumberToMnpnHash    ");
const QString byCodePrefix = QStringLiteral("Minfos::ServiceProvider::createProdNoToProductHash    ");
const QString byMnpnPrefix = QStringLiteral("Minfos::ServiceProvider::createProdNoToProductHashFromMnpn    ");

// Gives first up to first + count - 1, and an empty list when count is 0; range(100001, 3) is
// 100001, 100002, 100003.
QList<int> range(int first, int count)
{
    QList<int> values;
    for (int i = first; i < first + count; ++i)
        values << i;
    return values;
}

// Gives times copies of value; repeated(500, 24) is the batch sizes expected for the first 12000
// codes.
QList<int> repeated(int value, int times)
{
    return QVector<int>(times, value).toList();
}

// Reads back what a factory produced: the endpoint URL and the client interface's timeout, which
// the factories test expects in milliseconds.
template <class Service>
QPair<QString, int> endPointAndTimeout(const std::unique_ptr<Service> &client)
{
    return {client->endPoint(), client->clientInterface()->timeout()};
}

// The provider's signals in the order they came.
struct SignalOrder
{
    QStringList events;
    // Each connection uses the provider as its context object, so every signal is recorded as text
    // in the order it was emitted. That lets a test compare the whole sequence at once, for
    // example productCacheDoneOK(false), then productCacheDoneOK(true), then productDoneOK.
    explicit SignalOrder(Minfos::ServiceProvider &provider)
    {
        QObject::connect(&provider, &Minfos::ServiceProvider::productCacheDoneOK, &provider,
                         [this](bool ok) { events << QStringLiteral("productCacheDoneOK(%1)").arg(ok ? "true" : "false"); });
        QObject::connect(&provider, &Minfos::ServiceProvider::productDoneOK, &provider,
                         [this] { events << QStringLiteral("productDoneOK"); });
        QObject::connect(&provider, &Minfos::ServiceProvider::productFromMnpnDoneOK, &provider,
                         [this] { events << QStringLiteral("productFromMnpnDoneOK"); });
        QObject::connect(&provider, &Minfos::ServiceProvider::soapError, &provider,
                         [this](const QString &method) { events << QStringLiteral("soapError(%1)").arg(method); });
    }
};

} // namespace

class TestMinfosProvider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void factories_data();
    void factories();
    void credentialsFromSettings_data();
    void credentialsFromSettings();
    void urlAffectsLaterClientsOnly();
    void prebuildEndToEnd();
    void buildWithoutPrebuild();
    void buildRefusedWhileRunning();
    void batchSplits_data();
    void batchSplits();
    void scanEnds_data();
    void scanEnds();
    void chainFaults_data();
    void chainFaults();
    void legacyErrorIsLoggedAndRowsUsed();
    void faultOfOneTicketLeavesTheOtherWaiting();
    void loadFromPoolThread();
    void blockingMissFromPoolThread();
    void destroyedMidChain();
    void unreachableService_data();
    void unreachableService();

private:
    std::unique_ptr<ProviderSetup> setup;
    std::unique_ptr<LogCapture> log;
};

void TestMinfosProvider::init()
{
    // The capture is made before the provider and dropped after it, in cleanup, so it spans the
    // provider's whole life.
    log = std::make_unique<LogCapture>();
    setup = std::make_unique<ProviderSetup>();
    QVERIFY(setup->start());
    // The values are padded with trailing spaces; the prebuild's log shows them trimmed and joined
    // as name, state, phcode, phgroup.
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        pharmacy.tables[QStringLiteral("BUSINESS")]
            << MinfosPharmacy::LegacyRow{{QStringLiteral("phcode"), QStringLiteral("001  ")},
                                         {QStringLiteral("phgroup"), QStringLiteral("G1")},
                                         {QStringLiteral("state"), QStringLiteral("NSW ")},
                                         {QStringLiteral("name"), QStringLiteral("Main St Pharmacy")}};
    });
}

void TestMinfosProvider::cleanup()
{
    // Dropping the setup releases the provider and its clients.
    setup.reset();
    // Released clients go by deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    log.reset();
    // An empty clock returns the provider to its default clock after any slot that set one.
    Minfos::setClockForTesting({});
}

void TestMinfosProvider::factories_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("path");
    // One row for each of the six services, each with the path that the service's endpoint must
    // end in.
    for (const char *service : {"Product", "Legacy", "Script", "Customer", "Prescriber", "Pharmacist"})
        QTest::newRow(service) << service << MinfosSoap::servicePath(QLatin1String(service));
}

void TestMinfosProvider::factories()
{
    QFETCH(QString, service);
    QFETCH(QString, path);
    // The timeout is stored in seconds: 7 here must come back as 7000 from the client interface.
    setup->settings->setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), 7);
    // The URL is set after the timeout, and before any client is made, so the clients below are
    // built with both.
    setup->provider->setUrl(setup->standIn.baseUrl());
    const Minfos::ServiceProvider &provider = *setup->provider;
    QPair<QString, int> made;
    if (service == QLatin1String("Product"))
        made = endPointAndTimeout(provider.createProductService());
    else if (service == QLatin1String("Legacy"))
        made = endPointAndTimeout(provider.createLegacyDataAccessService());
    else if (service == QLatin1String("Script"))
        made = endPointAndTimeout(provider.createScriptService());
    else if (service == QLatin1String("Customer"))
        made = endPointAndTimeout(provider.createCustomerService());
    else if (service == QLatin1String("Prescriber"))
        made = endPointAndTimeout(provider.createPrescriberService());
    else
        made = endPointAndTimeout(provider.createPharmacistService());
    // The endpoint is the base URL, a slash, then the service's path.
    QCOMPARE(made.first, setup->standIn.baseUrl() + QLatin1Char('/') + path);
    QCOMPARE(made.second, 7000);

    // SOAP 1.1 and the credentials: the stand-in takes the call.
    std::unique_ptr<Script::ScriptService> script = provider.createScriptService();
    QCOMPARE(script->soapVersion(), KDSoapClientInterface::SOAP1_1);
    script->getScripts(Script::TNS__GetScripts());
    QCOMPARE(script->lastError(), QString());
}

void TestMinfosProvider::credentialsFromSettings_data()
{
    QTest::addColumn<QString>("storedUser");
    // The "-" marker means the row stores no password at all, which is different from storing an
    // empty one.
    QTest::addColumn<QString>("storedPassword");  // "-": the key is absent
    QTest::addColumn<bool>("cipherText");
    QTest::addColumn<QString>("expectedUser");
    QTest::addColumn<QString>("expectedPassword");
    QTest::addColumn<QString>("logged");

    const QString builtInUser = QLatin1String(Minfos::ServiceAccess::defaultUser);
    const QString builtInPassword = QLatin1String(Minfos::ServiceAccess::defaultPassword);
    QTest::newRow("the settings' user and password")
        << "QZB-other" << "an0ther pass" << true << "QZB-other" << "an0ther pass" << QString();
    QTest::newRow("no settings: the built-in user and password")
        << QString() << "-" << true << builtInUser << builtInPassword << QString();
    // A raw value under the password key cannot be decrypted, so the stored user is kept, the
    // built-in password is used and one log line says so.
    QTest::newRow("a password that is no cipher text: the built-in one")
        << "QZB-other" << "plain text" << false << "QZB-other" << builtInPassword
        << "Minfos::ServiceAccess::read    Integration/minfosServicePassword cannot be decrypted; the built-in "
           "password is used";
}

void TestMinfosProvider::credentialsFromSettings()
{
    QFETCH(QString, storedUser);
    QFETCH(QString, storedPassword);
    QFETCH(bool, cipherText);
    QFETCH(QString, expectedUser);
    QFETCH(QString, expectedPassword);
    QFETCH(QString, logged);

    QSettings &settings = *setup->settings;
    // Both keys are removed first, so the only values present are the ones this row stores.
    settings.remove(QLatin1String(Minfos::ServiceAccess::userKey));
    settings.remove(QLatin1String(Minfos::ServiceAccess::passwordKey));
    if (!storedUser.isEmpty())
        settings.setValue(QLatin1String(Minfos::ServiceAccess::userKey), storedUser);
    if (storedPassword != QLatin1String("-")) {
        if (cipherText)
            Minfos::ServiceAccess::storePassword(settings, storedPassword);
        else
            settings.setValue(QLatin1String(Minfos::ServiceAccess::passwordKey), storedPassword);
    }
    setup->standIn.setCredentials(expectedUser, expectedPassword);
    setup->remake();

    std::unique_ptr<Script::ScriptService> script = setup->provider->createScriptService();
    script->getScripts(Script::TNS__GetScripts());
    QCOMPARE(script->lastError(), QString());
    QCOMPARE(setup->standIn.requests().last().user, expectedUser);
    if (!logged.isEmpty())
        QVERIFY2(log->contains(logged), qPrintable(log->text()));
    // The password never reaches the log, whatever became of it.
    QVERIFY(!log->contains(expectedPassword));
    // Covers the stored text as well, which differs from the expected password in the
    // undecryptable row.
    if (storedPassword != QLatin1String("-"))
        QVERIFY(!log->contains(storedPassword));
}

void TestMinfosProvider::urlAffectsLaterClientsOnly()
{
    Minfos::ServiceProvider &provider = *setup->provider;
    const std::unique_ptr<Product::ProductService> before = provider.createProductService();
    // A client already made keeps its endpoint; only clients created after setUrl use the new
    // base, with the service path added to it.
    provider.setUrl(QStringLiteral("http://127.0.0.9:4434"));
    QCOMPARE(provider.url(), QStringLiteral("http://127.0.0.9:4434"));
    QCOMPARE(before->endPoint(), setup->standIn.endPoint(QStringLiteral("Product")));
    QCOMPARE(provider.createProductService()->endPoint(), QStringLiteral("http://127.0.0.9:4434/Product/ProductService"));
}

void TestMinfosProvider::prebuildEndToEnd()
{
    // With 12001 products the 5000-row PRODUCT7 pages come out as 5000, 5000, 2001 and then an
    // empty page, and the 500-code GetProducts batches as 24 full ones and one of a single code.
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addProducts(pharmacy, 1, 12001); });
    Minfos::ServiceProvider &provider = *setup->provider;
    // The empty record put in beforehand must be gone right after buildProductCache(true), which
    // shows the cache is cleared when the build starts.
    provider.productStorage()->insert(Minfos::ProductRecord::fromProduct(Product::Q1__Product()));
    SignalOrder order(provider);

    // productCacheDoneOK(false) is emitted during the call itself, and the build flag stays set
    // until productDoneOK. The long timeout allows for the 29 round trips this prebuild makes.
    provider.buildProductCache(true);
    QCOMPARE(order.events, QStringList{"productCacheDoneOK(false)"});
    QVERIFY(provider.isBuildingProductCache());
    QCOMPARE(provider.productStorage()->size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(order.events.contains("productDoneOK"), 180000);
    QCOMPARE(order.events,
             (QStringList{"productCacheDoneOK(false)", "productCacheDoneOK(true)", "productDoneOK"}));
    QVERIFY(!provider.isBuildingProductCache());

    // Three full pages and an empty one.
    const QList<MinfosRequest> pages = setup->standIn.legacyRequests(QStringLiteral("PRODUCT7"));
    // Each page begins one above the largest prod_no of the page before: 5000 + 1, 10000 + 1,
    // 12001 + 1. The short third page does not end the scan; the empty fourth one does.
    QCOMPARE(keyFields(pages, QStringLiteral("BeginKeyFields")),
             (QList<QStringList>{{"prod_no=1"}, {"prod_no=5001"}, {"prod_no=10001"}, {"prod_no=12002"}}));
    for (const MinfosRequest &page : pages) {
        QCOMPARE(page.arguments.value(QStringLiteral("EndKeyFields")).toStringList(), QStringList{"prod_no=10000000"});
        QCOMPARE(page.arguments.value(QStringLiteral("KeyNumber")).toInt(), 1);
        QCOMPARE(page.arguments.value(QStringLiteral("MaximumCount")).toInt(), 5000);
    }
    // 24 requests of 500 codes and one of 1, every code once.
    const QList<QList<int>> batches =
        codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts")),
                  QStringLiteral("ProductCodes"));
    // Every scanned code is asked for exactly once, in ascending order, which the concatenation of
    // all batches checks against 1 to 12001.
    QCOMPARE(sizesOf(batches), repeated(500, 24) << 1);
    QList<int> asked;
    for (const QList<int> &batch : batches)
        asked << batch;
    QCOMPARE(asked, range(1, 12001));

    QCOMPARE(provider.productStorage()->size(), 12001);
    // The fixture gives product N the MNPN 100000 + N and the tpp "tpp-N", so MNPN 112001 finds
    // product 12001.
    const Minfos::ProductRecord last = provider.productStorage()->valueMnpn(112001);
    QCOMPARE(last.prodNo, 12001);
    QCOMPARE(last.tpp, QStringLiteral("tpp-12001"));

    // The BUSINESS listing ran beside the scan, into the log only.
    const QList<MinfosRequest> business = setup->standIn.legacyRequests(QStringLiteral("BUSINESS"));
    QCOMPARE(business.size(), 1);
    QCOMPARE(business[0].arguments.value(QStringLiteral("BeginKeyFields")).toStringList(), QStringList{"phcode=001"});
    QCOMPARE(business[0].arguments.value(QStringLiteral("EndKeyFields")).toStringList(), QStringList{"phcode=999"});
    QCOMPARE(business[0].arguments.value(QStringLiteral("MaximumCount")).toInt(), 1000);
    const QStringList lines = log->lines();
    const auto has = [&lines](const QString &line) { return lines.contains(line); };
    QVERIFY(has("Minfos::ServiceProvider::clearCache    START"));
    QVERIFY(has("Minfos::ServiceProvider::debugPharmacyCodes    Found business table, size: 1"));
    QVERIFY(has("Minfos::ServiceProvider::debugPharmacyCodes    Main St Pharmacy NSW 001 G1"));
    QVERIFY(has(scanPrefix + "Building product number to mnpn hash from prod_no: 5001"));
    QVERIFY(has(scanPrefix + "PRODUCT7 : Requested 10001 <= prod_no <= 10000000. Found 2001 records"));
    QVERIFY(has(scanPrefix + "PRODUCT7 : Requested 12002 <= prod_no <= 10000000. Found 0 records"));
    QVERIFY(has(scanPrefix + "productNumbers.size(): 12001"));
    QVERIFY(has(byCodePrefix + "Found #products: 500"));
    QVERIFY(has(byCodePrefix + "mnpnToProductHash.size(): 12001"));
    QVERIFY(has("Minfos::ProductStorage::insert    Added new mapping mnpn->prodno: 112001->12001"));
    // One START line more than the 25 GetProducts requests, the same count that batchSplits checks
    // for every batch size.
    QCOMPARE(log->count(byCodePrefix + "START"), 26);
}

void TestMinfosProvider::buildWithoutPrebuild()
{
    Minfos::ServiceProvider &provider = *setup->provider;
    // The record does not expire until tomorrow, yet it is still removed: a build without a
    // prebuild clears the whole cache.
    Minfos::ProductRecord record = Minfos::ProductRecord::fromProduct(Product::Q1__Product());
    record.expiry = QDateTime::currentDateTime().addDays(1);
    provider.productStorage()->insert(record);
    SignalOrder order(provider);
    // Without a prebuild the build ends inside the call, with productCacheDoneOK(true) and no
    // request sent, which the short wait then confirms.
    provider.buildProductCache(false);
    QCOMPARE(order.events, QStringList{"productCacheDoneOK(true)"});
    QVERIFY(!provider.isBuildingProductCache());
    QCOMPARE(provider.productStorage()->size(), 0);
    QTest::qWait(100);
    QCOMPARE(setup->standIn.requestCount(), 0);
}

void TestMinfosProvider::buildRefusedWhileRunning()
{
    // Leaving the PRODUCT7 page unanswered keeps the first build running, so the calls after it
    // find the build flag set.
    setup->standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                           MinfosRule::silence().forTable(QStringLiteral("PRODUCT7")));
    Minfos::ServiceProvider &provider = *setup->provider;
    SignalOrder order(provider);
    provider.buildProductCache(true);
    // The first build sends two requests, the PRODUCT7 page and the BUSINESS listing; once both
    // arrive the build is known to be under way.
    QVERIFY(setup->standIn.waitForRequests(2));
    // Both later calls are refused with the same log line and no signal, whatever their prebuild
    // argument, and the scan is still waiting on its single PRODUCT7 request.
    provider.buildProductCache(true);
    provider.buildProductCache(false);
    QCOMPARE(order.events, QStringList{"productCacheDoneOK(false)"});
    QCOMPARE(log->count("Minfos::ServiceProvider::buildProductCache    is already running"), 2);
    QVERIFY(provider.isBuildingProductCache());
    QTest::qWait(100);
    QCOMPARE(setup->standIn.legacyRequests(QStringLiteral("PRODUCT7")).size(), 1);
}

void TestMinfosProvider::batchSplits_data()
{
    QTest::addColumn<bool>("byMnpn");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("sizes");
    for (const bool byMnpn : {false, true}) {
        const char *kind = byMnpn ? "MNPNs" : "codes";
        // Batches hold at most 500 values: 0 gives no request, 501 gives 500 and 1, and 1200 gives
        // 500, 500, 200, for codes and MNPNs alike.
        QTest::addRow("0 %s", kind) << byMnpn << 0 << QList<int>();
        QTest::addRow("500 %s", kind) << byMnpn << 500 << QList<int>{500};
        QTest::addRow("501 %s", kind) << byMnpn << 501 << QList<int>{500, 1};
        QTest::addRow("1200 %s", kind) << byMnpn << 1200 << QList<int>{500, 500, 200};
    }
}

void TestMinfosProvider::batchSplits()
{
    QFETCH(bool, byMnpn);
    QFETCH(int, count);
    QFETCH(QList<int>, sizes);
    setup->standIn.editPharmacy([count](MinfosPharmacy &pharmacy) { addProducts(pharmacy, 1, count); });
    Minfos::ServiceProvider &provider = *setup->provider;
    SignalOrder order(provider);
    Minfos::ProductLoadTicket ticket;
    QSignalSpy done(&ticket, &Minfos::ProductLoadTicket::done);
    QSignalSpy failed(&ticket, &Minfos::ProductLoadTicket::failed);

    // The fixture MNPNs are 100000 plus the product number, so the MNPN load covers the same
    // products as the code load.
    const QList<int> codes = byMnpn ? range(100001, count) : range(1, count);
    if (byMnpn)
        provider.createProdNoToProductHashFromMnpn(codes, &ticket);
    else
        provider.createProdNoToProductHash(codes, &ticket);
    // With nothing to load, done comes before the call returns. The short wait afterwards checks
    // that it does not come a second time.
    if (count == 0)
        QCOMPARE(done.count(), 1);   // during the call itself
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
    QTest::qWait(50);
    QCOMPARE(done.count(), 1);
    QCOMPARE(failed.count(), 0);
    const QString operation = byMnpn ? QStringLiteral("GetProductsByMnpns") : QStringLiteral("GetProducts");
    const QString argument = byMnpn ? QStringLiteral("Mnpns") : QStringLiteral("ProductCodes");
    const QList<QList<int>> batches = codeLists(setup->standIn.requests(QStringLiteral("Product"), operation), argument);
    QCOMPARE(sizesOf(batches), sizes);
    QList<int> asked;
    for (const QList<int> &batch : batches)
        asked << batch;
    QCOMPARE(asked, codes);
    // A targeted load also emits productCacheDoneOK(true), before its own completion signal.
    QCOMPARE(order.events, (QStringList{"productCacheDoneOK(true)", byMnpn ? "productFromMnpnDoneOK" : "productDoneOK"}));
    QCOMPARE(provider.productStorage()->size(), count);
    const QString logPrefix = byMnpn ? byMnpnPrefix : byCodePrefix;
    // One START line per batch plus one, so a load of 0 codes still logs a single START.
    QCOMPARE(log->count(logPrefix + "START"), sizes.size() + 1);
    QVERIFY(log->contains(logPrefix + QStringLiteral("mnpnToProductHash.size(): %1").arg(count)));
}

void TestMinfosProvider::scanEnds_data()
{
    QTest::addColumn<QList<QStringList>>("pages");  // the answers to PRODUCT7 calls 1, 2, ...
    QTest::addColumn<bool>("lastPageForEver");      // the last answer repeats, else the table is empty
    QTest::addColumn<QList<QStringList>>("begins");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("logged");

    const QString readable = QStringLiteral("PRODUCT7 : no prod_no on this page is a number; the scan ends here");
    // No rule matches the first call and the fixture has no products, so the first page is empty
    // and the scan stops after one request.
    QTest::newRow("an empty page ends the scan")
        << QList<QStringList>() << false << QList<QStringList>{{"prod_no=1"}} << QList<int>()
        << "PRODUCT7 : Requested 1 <= prod_no <= 10000000. Found 0 records";
    // A page shorter than the maximum does not end the scan: the next begins at 3 + 1 and finds
    // the table empty.
    QTest::newRow("a short page goes on")
        << QList<QStringList>{{"1", "2", "3"}} << false << QList<QStringList>{{"prod_no=1"}, {"prod_no=4"}}
        << QList<int>{1, 2, 3} << "productNumbers.size(): 3";
    // "x" is read as 0, so the codes are 0, 1, 2 in ascending order, and the next page begins
    // above the largest, at 3.
    QTest::newRow("a prod_no that is no number counts as 0")
        << QList<QStringList>{{"1", "2", "x"}} << false << QList<QStringList>{{"prod_no=1"}, {"prod_no=3"}}
        << QList<int>{0, 1, 2} << "productNumbers.size(): 3";
    QTest::newRow("an empty prod_no adds nothing")
        << QList<QStringList>{{"5", " "}} << false << QList<QStringList>{{"prod_no=1"}, {"prod_no=6"}}
        << QList<int>{5} << "productNumbers.size(): 1";
    // Both values read as 0, which is kept once; but with no real number on the page the scan
    // stops and logs why.
    QTest::newRow("no readable prod_no ends the scan")
        << QList<QStringList>{{"x", "y"}} << false << QList<QStringList>{{"prod_no=1"}} << QList<int>{0} << readable;
    QTest::newRow("descending rows: the next page starts above the largest")
        << QList<QStringList>{{"9", "3", "1"}} << false << QList<QStringList>{{"prod_no=1"}, {"prod_no=10"}}
        << QList<int>{1, 3, 9} << "productNumbers.size(): 3";
    // Repeated numbers are asked for once: 4, 4, 2 gives 2 and 4, and the next page begins at 5.
    QTest::newRow("repeated rows")
        << QList<QStringList>{{"4", "4", "2"}} << false << QList<QStringList>{{"prod_no=1"}, {"prod_no=5"}}
        << QList<int>{2, 4} << "productNumbers.size(): 2";
    // The same page is answered for ever, so the second page's largest value, 3, gives a start of
    // 4, which is not above that page's own start of 4; the scan stops there instead of looping.
    QTest::newRow("a server ignoring the begin key")
        << QList<QStringList>{{"1", "2", "3"}} << true << QList<QStringList>{{"prod_no=1"}, {"prod_no=4"}}
        << QList<int>{1, 2, 3} << "PRODUCT7 : the next page would start at 4, not above 4; the scan ends here";
    // The second page, asked from 101, holds only 50, so the next start, 51, is not above 101 and
    // the scan stops; both pages' codes are still loaded.
    QTest::newRow("a page below its start")
        << QList<QStringList>{{"100"}, {"50"}} << false << QList<QStringList>{{"prod_no=1"}, {"prod_no=101"}}
        << QList<int>{50, 100} << "PRODUCT7 : the next page would start at 51, not above 101; the scan ends here";
    // A page holding INT_MAX ends the scan after one request, with a next start of 2147483648
    // logged, one past what an int holds.
    QTest::newRow("the largest int")
        << QList<QStringList>{{"2147483647"}} << false << QList<QStringList>{{"prod_no=1"}} << QList<int>{INT_MAX}
        << "PRODUCT7 : the next page would start at 2147483648, not above 1; the scan ends here";
}

void TestMinfosProvider::scanEnds()
{
    QFETCH(QList<QStringList>, pages);
    QFETCH(bool, lastPageForEver);
    QFETCH(QList<QStringList>, begins);
    QFETCH(QList<int>, codes);
    QFETCH(QString, logged);

    // Page i answers PRODUCT7 call i + 1 only. When the last page is marked to repeat it answers
    // every call from there on; otherwise later calls reach the fixture, which has no products.
    for (int i = 0; i < pages.size(); ++i) {
        MinfosRule rule = MinfosRule::answerWith(product7Page(pages[i])).forTable(QStringLiteral("PRODUCT7"));
        if (i == pages.size() - 1 && lastPageForEver)
            rule.onCalls(i + 1);
        else
            rule.onCall(i + 1);
        setup->standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), rule);
    }
    Minfos::ServiceProvider &provider = *setup->provider;
    SignalOrder order(provider);
    provider.buildProductCache(true);
    QTRY_VERIFY_WITH_TIMEOUT(order.events.contains("productDoneOK"), 30000);
    QVERIFY(!provider.isBuildingProductCache());
    // The begin keys asked, page by page, show where each page started.
    QCOMPARE(keyFields(setup->standIn.legacyRequests(QStringLiteral("PRODUCT7")), QStringLiteral("BeginKeyFields")),
             begins);
    QList<int> asked;
    const auto batches = codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts")),
                                   QStringLiteral("ProductCodes"));
    for (const QList<int> &batch : batches)
        asked << batch;
    // Every code collected across all the GetProducts batches, checked in order against the row's
    // list.
    QCOMPARE(asked, codes);
    QVERIFY2(log->contains(scanPrefix + logged), qPrintable(log->text()));
}

void TestMinfosProvider::chainFaults_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("call");
    QTest::addColumn<bool>("omitResult");
    QTest::addColumn<bool>("mnpnLoad");         // else a prebuild
    // The log line up to the fault's text: its part before the four spaces is also the first part
    // of soapError's method argument, and its first word after them is the rest.
    QTest::addColumn<QString>("failedLine");    // the log line up to the fault's text
    QTest::addColumn<QString>("faultText");
    QTest::addColumn<int>("scanPages");
    QTest::addColumn<int>("productRequests");

    const QString refused = QStringLiteral("refused by the stand-in");
    const QString legacy = QStringLiteral("legacyFindRecords Failed: ");
    // The counts are what was sent before the chain stopped: a PRODUCT7 fault on page 1 means one
    // page and no product request.
    QTest::newRow("scan, page 1") << "LegacyFindRecords" << "PRODUCT7" << 1 << false << false << scanPrefix + legacy
                                  << refused << 1 << 0;
    QTest::newRow("scan, page 2") << "LegacyFindRecords" << "PRODUCT7" << 2 << false << false << scanPrefix + legacy
                                  << refused << 2 << 0;
    QTest::newRow("scan, no LegacyFindRecordsResult")
        << "LegacyFindRecords" << "PRODUCT7" << 1 << true << false << scanPrefix + legacy
        << "The reply holds no LegacyFindRecordsResult" << 1 << 0;
    // With 1200 products the scan takes a full page and an empty one before GetProducts starts, so
    // a fault on batch n leaves 2 pages and n product requests.
    QTest::newRow("products by code, batch 1") << "GetProducts" << QString() << 1 << false << false
                                               << byCodePrefix + "getProducts Failed: " << refused << 2 << 1;
    QTest::newRow("products by code, batch 2") << "GetProducts" << QString() << 2 << false << false
                                               << byCodePrefix + "getProducts Failed: " << refused << 2 << 2;
    QTest::newRow("products by code, no GetProductsResult")
        << "GetProducts" << QString() << 3 << true << false << byCodePrefix + "getProducts Failed: "
        << "The reply holds no GetProductsResult" << 2 << 3;
    // Here the scan is kept waiting on its first page, so only one PRODUCT7 request is sent while
    // the MNPN load fails on its second batch.
    QTest::newRow("products by MNPN, batch 2") << "GetProductsByMnpns" << QString() << 2 << false << true
                                               << byMnpnPrefix + "getProductsByMnpns Failed: " << refused << 1 << 2;
    QTest::newRow("products by MNPN, no GetProductsByMnpnsResult")
        << "GetProductsByMnpns" << QString() << 1 << true << true << byMnpnPrefix + "getProductsByMnpns Failed: "
        << "The reply holds no GetProductsByMnpnsResult" << 1 << 1;
}

void TestMinfosProvider::chainFaults()
{
    QFETCH(QString, operation);
    QFETCH(QString, table);
    QFETCH(int, call);
    QFETCH(bool, omitResult);
    QFETCH(bool, mnpnLoad);
    QFETCH(QString, failedLine);
    QFETCH(QString, faultText);
    QFETCH(int, scanPages);
    QFETCH(int, productRequests);

    // 1,200 products: one PRODUCT7 page, an empty one, three GetProducts.
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addProducts(pharmacy, 1, 1200); });
    // A fault on page 2 needs a first page that does not end the scan, so call 1 is answered with
    // two rows.
    if (call == 2 && !table.isEmpty())
        setup->standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                               MinfosRule::answerWith(product7Page({"1", "2"})).forTable(table).onCall(1));
    MinfosRule rule = omitResult ? MinfosRule::omitResult() : MinfosRule::fault(QStringLiteral("s:Server"), faultText);
    rule.onCall(call);
    if (!table.isEmpty())
        rule.forTable(table);
    const QString service = operation == QLatin1String("LegacyFindRecords") ? QStringLiteral("Legacy")
                                                                             : QStringLiteral("Product");
    setup->standIn.addRule(service, operation, rule);
    // The unanswered scan keeps the prebuild running, so the MNPN load runs while the build flag
    // is set and its fault must clear that flag.
    if (mnpnLoad)  // a prebuild holds the build flag meanwhile
        setup->standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                               MinfosRule::silence().forTable(QStringLiteral("PRODUCT7")));

    Minfos::ServiceProvider &provider = *setup->provider;
    SignalOrder order(provider);
    QSignalSpy soapError(&provider, &Minfos::ServiceProvider::soapError);
    Minfos::ProductLoadTicket ticket;
    QSignalSpy done(&ticket, &Minfos::ProductLoadTicket::done);
    QSignalSpy failed(&ticket, &Minfos::ProductLoadTicket::failed);
    provider.buildProductCache(true);
    if (mnpnLoad) {
        QVERIFY(setup->standIn.waitForRequests(1));
        provider.createProdNoToProductHashFromMnpn(range(100001, 1200), &ticket);
    }
    QVERIFY(provider.isBuildingProductCache());
    QVERIFY(soapError.wait(30000));

    // Whichever chain fails, the build flag is cleared, and the final buildProductCache below
    // proves it.
    QVERIFY(!provider.isBuildingProductCache());
    // For example, the scan line gives "Minfos::ServiceProvider::createProductNumberToMnpnHash
    // legacyFindRecords", the method part before the spaces and the first word after them, and
    // soapError's first argument must equal that.
    const QString method = failedLine.section(QLatin1String("    "), 1).section(QLatin1Char(' '), 0, 0);
    QCOMPARE(soapError[0][0].toString(), failedLine.section(QLatin1String("    "), 0, 0) + "    " + method);
    const KDSoapMessage fault = soapError[0][1].value<KDSoapMessage>();
    QVERIFY2(fault.faultAsString().contains(faultText), qPrintable(fault.faultAsString()));
    // The logged line is the failed line followed by the fault message's full text, so the log
    // shows both where the chain failed and what the fault said.
    QVERIFY2(log->contains(failedLine + fault.faultAsString()), qPrintable(log->text()));
    if (mnpnLoad) {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toString(), soapError[0][0].toString());
    }
    QCOMPARE(done.count(), 0);

    // The chain stops there.
    QTest::qWait(300);
    QCOMPARE(soapError.count(), 1);
    QVERIFY(!order.events.contains("productDoneOK"));
    QVERIFY(!order.events.contains("productFromMnpnDoneOK"));
    QCOMPARE(setup->standIn.legacyRequests(QStringLiteral("PRODUCT7")).size(), scanPages);
    const QString products = mnpnLoad ? QStringLiteral("GetProductsByMnpns") : QStringLiteral("GetProducts");
    QCOMPARE(setup->standIn.requests(QStringLiteral("Product"), products).size(), productRequests);

    // And a new build may start.
    setup->standIn.clearRules();
    provider.buildProductCache(false);
    QCOMPARE(order.events.last(), QStringLiteral("productCacheDoneOK(true)"));
}

void TestMinfosProvider::legacyErrorIsLoggedAndRowsUsed()
{
    // The first PRODUCT7 page carries both an error text and a row. The error is logged, row 7 is
    // still fetched, and no soapError is emitted.
    setup->standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                           MinfosRule::answerWith(legacyPage({{"prod_no=7"}}, QStringLiteral("partial read")))
                               .forTable(QStringLiteral("PRODUCT7"))
                               .onCall(1));
    Minfos::ServiceProvider &provider = *setup->provider;
    SignalOrder order(provider);
    provider.buildProductCache(true);
    QTRY_VERIFY_WITH_TIMEOUT(order.events.contains("productDoneOK"), 30000);
    QVERIFY(log->contains(scanPrefix + "PRODUCT7 : Error: partial read"));
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts")),
                       QStringLiteral("ProductCodes")),
             QList<QList<int>>{{7}});
    QVERIFY(!order.events.join(' ').contains("soapError"));
}

void TestMinfosProvider::faultOfOneTicketLeavesTheOtherWaiting()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addProducts(pharmacy, 1, 2); });
    // The first GetProducts call faults after 200 ms, and the second is answered after 800 ms, so
    // the fault arrives while the second load is still in flight.
    setup->standIn.addRule(QStringLiteral("Product"), QStringLiteral("GetProducts"),
                           MinfosRule::fault(QStringLiteral("s:Server"), QStringLiteral("first load refused"))
                               .after(200)
                               .onCall(1));
    setup->standIn.addRule(QStringLiteral("Product"), QStringLiteral("GetProducts"),
                           MinfosRule::delay(800).onCall(2));
    Minfos::ServiceProvider &provider = *setup->provider;
    Minfos::ProductLoadTicket first;
    Minfos::ProductLoadTicket second;
    QSignalSpy firstFailed(&first, &Minfos::ProductLoadTicket::failed);
    QSignalSpy firstDone(&first, &Minfos::ProductLoadTicket::done);
    QSignalSpy secondFailed(&second, &Minfos::ProductLoadTicket::failed);
    QSignalSpy secondDone(&second, &Minfos::ProductLoadTicket::done);
    QSignalSpy soapError(&provider, &Minfos::ServiceProvider::soapError);

    provider.createProdNoToProductHash({1}, &first);
    // Waiting for the first request before starting the second makes the first load call 1, the
    // one that faults.
    QVERIFY(setup->standIn.waitForRequests(1));
    provider.createProdNoToProductHash({2}, &second);
    QVERIFY(firstFailed.wait(10000));
    QCOMPARE(soapError.count(), 1);
    // When the first ticket fails, the second has not yet been told anything. It then completes on
    // its own, and only its product reaches the cache.
    QCOMPARE(secondDone.count() + secondFailed.count(), 0);
    QVERIFY(secondDone.wait(10000));
    QCOMPARE(secondFailed.count(), 0);
    QCOMPARE(firstDone.count(), 0);
    QCOMPARE(firstFailed.count(), 1);
    QVERIFY(provider.productStorage()->isCached(2));
    QVERIFY(!provider.productStorage()->isCached(1));
}

void TestMinfosProvider::loadFromPoolThread()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addProducts(pharmacy, 1, 3); });
    Minfos::ServiceProvider *provider = setup->provider.get();
    QThread *const mainThread = QThread::currentThread();
    QThread *announcedIn = nullptr;
    QObject receiver;
    connect(provider, &Minfos::ServiceProvider::productFromMnpnDoneOK, &receiver,
            [&announcedIn] { announcedIn = QThread::currentThread(); });

    QThread *answeredIn = nullptr;
    // The ticket and its event loop live in a pool thread, so done must be delivered there. The 20
    // s timer ends the loop if neither done nor failed ever comes, and ok then stays false.
    const QFuture<bool> loaded = QtConcurrent::run([provider, &answeredIn] {
        QEventLoop loop;
        Minfos::ProductLoadTicket ticket;
        bool ok = false;
        connect(&ticket, &Minfos::ProductLoadTicket::done, &loop, [&] {
            ok = true;
            answeredIn = QThread::currentThread();
            loop.quit();
        });
        connect(&ticket, &Minfos::ProductLoadTicket::failed, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        provider->createProdNoToProductHashFromMnpn({100001, 100003}, &ticket);
        loop.exec();
        return ok;
    });
    QTRY_VERIFY_WITH_TIMEOUT(loaded.isFinished(), 30000);
    QVERIFY(loaded.result());
    QVERIFY(answeredIn && answeredIn != mainThread);
    // The receiver on the main thread hears the provider's signal there.
    QTRY_COMPARE(announcedIn, mainThread);
    QCOMPARE(provider->productStorage()->valueMnpn(100003).prodNo, 3);
}

void TestMinfosProvider::blockingMissFromPoolThread()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addProducts(pharmacy, 1, 3); });
    Minfos::ProductStorage *storage = setup->provider->productStorage();
    // Called from a pool thread, each lookup blocks until the missing product has been fetched. 2
    // and MNPN 100003 are found; 99 is asked for and still not found, so that call gives false and
    // logs it.
    const QFuture<QList<bool>> found = QtConcurrent::run([storage] {
        return QList<bool>{storage->contains(2), storage->containsMnpn(100003), storage->contains(99)};
    });
    QTRY_VERIFY_WITH_TIMEOUT(found.isFinished(), 30000);
    QCOMPARE(found.result(), (QList<bool>{true, true, false}));
    QCOMPARE(storage->value(2).tpp, QStringLiteral("tpp-2"));
    // Lookups by code and by MNPN go to different operations, one single-value request each, in
    // the order the lookups were made.
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts")),
                       QStringLiteral("ProductCodes")),
             (QList<QList<int>>{{2}, {99}}));
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProductsByMnpns")),
                       QStringLiteral("Mnpns")),
             QList<QList<int>>{{100003}});
    QVERIFY(log->contains("Minfos::ProductStorage::contains    prodno 99 is not found in the cache. This is not "
                          "supposed to happen"));
    QVERIFY(log->contains("Minfos::ProductStorage::_insert(2)    Found #products: 1"));
}

void TestMinfosProvider::destroyedMidChain()
{
    // 600 codes make two batches, 500 and 100. Every answer waits 400 ms, so the provider can be
    // destroyed while the first batch is still pending.
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addProducts(pharmacy, 1, 600); });
    setup->standIn.addRule(QStringLiteral("Product"), QStringLiteral("GetProducts"), MinfosRule::delay(400));
    Minfos::ProductLoadTicket ticket;
    QSignalSpy done(&ticket, &Minfos::ProductLoadTicket::done);
    QSignalSpy failed(&ticket, &Minfos::ProductLoadTicket::failed);
    setup->provider->createProdNoToProductHash(range(1, 600), &ticket);
    QVERIFY(setup->standIn.waitForRequests(1));
    setup->provider.reset();
    // The first answer arrives after the provider is gone: no second batch is sent and the ticket
    // gets neither done nor failed.
    QTest::qWait(1000);
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts")).size(), 1);
}

void TestMinfosProvider::unreachableService_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<QString>("faultText");
    QTest::newRow("a wrong password") << true << "Fault code 204: Host requires authentication";
    // The silent service never answers, so the 1 s timeout ends the call with a timeout fault.
    QTest::newRow("a silent service, 1 s time-out") << false << "Fault code 4: Operation timed out";
}

void TestMinfosProvider::unreachableService()
{
    QFETCH(bool, wrongPassword);
    QFETCH(QString, faultText);
    if (wrongPassword) {
        setup->standIn.setCredentials(QLatin1String(serviceUser), QStringLiteral("another password"));
    } else {
        // The URL is set again after the timeout changes, as in factories, so the client for this
        // load is built with the 1 s timeout.
        setup->settings->setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), 1);
        setup->provider->setUrl(setup->standIn.baseUrl());
        setup->standIn.setRule(QStringLiteral("Product"), QStringLiteral("GetProducts"), MinfosRule::silence());
    }
    Minfos::ServiceProvider &provider = *setup->provider;
    Minfos::ProductLoadTicket ticket;
    QSignalSpy failed(&ticket, &Minfos::ProductLoadTicket::failed);
    provider.createProdNoToProductHash({1}, &ticket);
    QVERIFY(failed.wait(15000));
    // The ticket's second argument carries the fault message, and its text is also logged after
    // the getProducts failure prefix.
    QCOMPARE(failed[0][1].value<KDSoapMessage>().faultAsString(), faultText);
    QVERIFY(log->contains(byCodePrefix + "getProducts Failed: " + faultText));

    // A blocking miss answers false and inserts nothing.
    QVERIFY(!provider.productStorage()->contains(1));
    QCOMPARE(provider.productStorage()->size(), 0);
}

TAVRIN_TEST_CORE_MAIN(TestMinfosProvider)
#include "test_minfos_provider.moc"
