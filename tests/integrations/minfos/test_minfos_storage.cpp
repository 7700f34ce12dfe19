// The product and supplier caches: what a record holds, when an entry
// expires, how the MNPN mapping follows the products, and the blocking
// fetch of a miss from the stand-in.
#include "minfosprovidertesting.h"

#include "logcapture.h"
#include "minfos/minfosclock.h"
#include "testenvironment.h"

#include <QTest>

using namespace MinfosProviderTesting;

namespace {

const QDateTime noon(QDate(2026, 3, 5), QTime(12, 0));

Minfos::ProductRecord record(int prodNo, int mnpn, const QDateTime &expiry)
{
    Minfos::ProductRecord r;
    r.prodNo = prodNo;
    r.mnpn = mnpn;
    r.schedule = 4;
    r.name = QStringLiteral("Product %1").arg(prodNo);
    r.packQuantity = 1;
    r.expiry = expiry;
    return r;
}

Product::Q1__Product clientProduct(const QList<QPair<QString, QString>> &sets)
{
    QList<Product::Q1__AMTReference> references;
    for (const auto &set : sets) {
        Product::Q1__AMTReference reference;
        reference.setReferenceSet(set.first);
        reference.setConceptCode(set.second);
        references << reference;
    }
    Product::Q1__ArrayOfAMTReference array;
    array.setAMTReference(references);
    Product::Q1__Product product;
    product.setAMTReferences(array);
    return product;
}

} // namespace

using ReferenceSets = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(ReferenceSets)

class TestMinfosStorage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void productRecordFromProduct();
    void tpp_data();
    void tpp();
    void emptyRecords();
    void insertAndRemap();
    void expiry_data();
    void expiry();
    void expiredEntryIsFetchedAgain();
    void freshEntryIsNotFetched();
    void supplierFromServer();
    void supplierMissIsFetchedOnEveryCall();

private:
    std::unique_ptr<ProviderSetup> setup;
    std::unique_ptr<LogCapture> log;
    QDateTime clock;
};

void TestMinfosStorage::init()
{
    log = std::make_unique<LogCapture>();
    setup = std::make_unique<ProviderSetup>();
    QVERIFY(setup->start());
    setup->settings->setValue(QLatin1String(Minfos::ServiceProvider::recordLifetimeKey), 3600);
    setup->remake();
    clock = noon;
    Minfos::setClockForTesting([this] { return clock; });
}

void TestMinfosStorage::cleanup()
{
    Minfos::setClockForTesting({});
    setup.reset();
    log.reset();
}

void TestMinfosStorage::productRecordFromProduct()
{
    Product::Q1__Product product = clientProduct({{QStringLiteral("TPP"), QStringLiteral("933")}});
    product.setCode(0);
    product.setMnpn(4321);
    product.setDrugSchedule(8);
    product.setName(QStringLiteral("Oxycodone 5 mg"));
    product.setQuantityPerPackage(20);
    const Minfos::ProductRecord r = Minfos::ProductRecord::fromProduct(product);
    QCOMPARE(r.prodNo, 0);
    QCOMPARE(r.mnpn, 4321);
    QCOMPARE(r.schedule, 8);
    QCOMPARE(r.name, QStringLiteral("Oxycodone 5 mg"));
    QCOMPARE(r.tpp, QStringLiteral("933"));
    QCOMPARE(r.packQuantity, 20);
    QVERIFY(r.expiry.isNull());
}

void TestMinfosStorage::tpp_data()
{
    QTest::addColumn<ReferenceSets>("sets");
    QTest::addColumn<QString>("tpp");
    QTest::newRow("no AMT reference") << ReferenceSets() << QString();
    QTest::newRow("lower case") << ReferenceSets{{"tpp", "11"}} << "11";
    QTest::newRow("upper case") << ReferenceSets{{"TPP", "12"}} << "12";
    QTest::newRow("mixed case with blanks") << ReferenceSets{{"  tPp \t", "13"}} << "13";
    QTest::newRow("other sets only") << ReferenceSets{{"MPP", "14"}, {"TPUU", "15"}, {"tp p", "16"}} << QString();
    QTest::newRow("the first tpp set of several") << ReferenceSets{{"MPP", "17"}, {"tpp", "18"}, {"TPP", "19"}} << "18";
    QTest::newRow("an empty concept code") << ReferenceSets{{"tpp", ""}, {"tpp", "20"}} << QString();
}

void TestMinfosStorage::tpp()
{
    QFETCH(ReferenceSets, sets);
    QFETCH(QString, tpp);
    QCOMPARE(Minfos::ProductRecord::fromProduct(clientProduct(sets)).tpp, tpp);
}

void TestMinfosStorage::emptyRecords()
{
    Minfos::ProductStorage &storage = *setup->provider->productStorage();
    for (const Minfos::ProductRecord &r : {storage.value(404), storage.valueMnpn(404), Minfos::ProductRecord()}) {
        QCOMPARE(r.prodNo, -1);
        QCOMPARE(r.mnpn, -1);
        QCOMPARE(r.schedule, -1);
        QCOMPARE(r.packQuantity, -1);
        QVERIFY(r.name.isEmpty());
        QVERIFY(r.tpp.isEmpty());
        QVERIFY(r.expiry.isNull());
    }
    const Minfos::SupplierRecord supplier = setup->provider->supplierStorage()->value(QStringLiteral("NONE"));
    QVERIFY(supplier.phcode.isEmpty() && supplier.name.isEmpty() && supplier.name2.isEmpty());
    QCOMPARE(setup->standIn.requestCount(), 0);
}

void TestMinfosStorage::insertAndRemap()
{
    Minfos::ProductStorage &storage = *setup->provider->productStorage();
    storage.insert(record(10, 77, noon.addSecs(60)));
    QCOMPARE(log->lines().last(), QStringLiteral("Minfos::ProductStorage::insert    Added new mapping mnpn->prodno: 77->10"));
    QCOMPARE(storage.valueMnpn(77).prodNo, 10);

    // A later product with the same MNPN takes the mapping over.
    storage.insert(record(11, 77, noon.addSecs(3600)));
    QCOMPARE(log->lines().last(), QStringLiteral("Minfos::ProductStorage::insert    Added new mapping mnpn->prodno: 77->11"));
    QCOMPARE(storage.valueMnpn(77).prodNo, 11);
    QCOMPARE(storage.value(10).prodNo, 10);
    QCOMPARE(storage.size(), 2);

    // The old product expires; the MNPN still names the new one.
    clock = noon.addSecs(61);
    QVERIFY(!storage.isCached(10));
    QCOMPARE(log->lines().last(),
             QStringLiteral("Minfos::ProductStorage::_remove    Removed prodno 10; mnpn 77 maps to another product"));
    QCOMPARE(storage.value(10).prodNo, -1);
    QCOMPARE(storage.valueMnpn(77).prodNo, 11);
    QVERIFY(storage.isCachedMnpn(77));

    // Its own expiry drops the mapping with it.
    clock = noon.addSecs(3601);
    QVERIFY(!storage.isCachedMnpn(77));
    QCOMPARE(log->lines().last(),
             QStringLiteral("Minfos::ProductStorage::_remove    Removed existing mapping mnpn->prodno: 77->11"));
    QCOMPARE(storage.valueMnpn(77).prodNo, -1);
    QCOMPARE(storage.size(), 0);
    QCOMPARE(setup->standIn.requestCount(), 0);
}

void TestMinfosStorage::expiry_data()
{
    QTest::addColumn<int>("expiryMs");   // from the clock's reading
    QTest::addColumn<bool>("cached");
    QTest::newRow("expired a millisecond ago") << -1 << false;
    QTest::newRow("expiring now") << 0 << true;
    QTest::newRow("expiring a millisecond from now") << 1 << true;
}

void TestMinfosStorage::expiry()
{
    QFETCH(int, expiryMs);
    QFETCH(bool, cached);
    Minfos::ProductStorage &storage = *setup->provider->productStorage();
    storage.insert(record(10, 77, noon.addMSecs(expiryMs)));
    QCOMPARE(storage.isCached(10), cached);
    QCOMPARE(storage.isCachedMnpn(77), cached);
    QCOMPARE(log->contains("Removed existing mapping mnpn->prodno: 77->10"), !cached);
    // value answers whatever is stored, expired or not, without a fetch.
    QCOMPARE(storage.value(10).prodNo, cached ? 10 : -1);
    QCOMPARE(setup->standIn.requestCount(), 0);
}

void TestMinfosStorage::expiredEntryIsFetchedAgain()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        pharmacy.products << product(10, 77, 8, QStringLiteral("Fresh name"), {{QStringLiteral("TPP"), QStringLiteral("555")}});
    });
    Minfos::ProductStorage &storage = *setup->provider->productStorage();
    storage.insert(record(10, 77, noon.addSecs(-1)));
    QVERIFY(storage.contains(10));
    const QStringList lines = log->lines();
    QVERIFY(lines.contains("Minfos::ProductStorage::_remove    Removed existing mapping mnpn->prodno: 77->10"));
    QVERIFY(lines.contains("Minfos::ProductStorage::contains    prodno 10 is not found in the cache. This is not "
                           "supposed to happen"));
    QVERIFY(lines.contains("Minfos::ProductStorage::_insert(10)    Found #products: 1"));
    const Minfos::ProductRecord fetched = storage.value(10);
    QCOMPARE(fetched.name, QStringLiteral("Fresh name"));
    QCOMPARE(fetched.tpp, QStringLiteral("555"));
    QCOMPARE(fetched.schedule, 8);
    QCOMPARE(fetched.expiry, noon.addSecs(3600));
    const QList<MinfosRequest> requests = setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(codeLists(requests, QStringLiteral("ProductCodes")), QList<QList<int>>{{10}});
    // Only the product codes are set.
    QVERIFY(!requests[0].arguments.contains(QStringLiteral("IncludeFormAttributes")));
    QVERIFY(!requests[0].arguments.contains(QStringLiteral("IncludeOnlyStockedItems")));

    // The same by MNPN.
    clock = noon.addSecs(3601);
    QVERIFY(storage.containsMnpn(77));
    QVERIFY(log->contains("Minfos::ProductStorage::containsMnpn    mnpn 77 is not found in the cache. This is not "
                          "supposed to happen"));
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProductsByMnpns")),
                       QStringLiteral("Mnpns")),
             QList<QList<int>>{{77}});
    QCOMPARE(storage.valueMnpn(77).expiry, clock.addSecs(3600));
}

void TestMinfosStorage::freshEntryIsNotFetched()
{
    Minfos::ProductStorage &storage = *setup->provider->productStorage();
    storage.insert(record(10, 77, noon));
    QVERIFY(storage.contains(10));
    QVERIFY(storage.containsMnpn(77));
    QCOMPARE(setup->standIn.requestCount(), 0);
    QVERIFY(!log->contains("is not found in the cache"));
}

void TestMinfosStorage::supplierFromServer()
{
    setup->settings->setValue(QLatin1String(Minfos::ServiceProvider::pharmacyCodeKey), QStringLiteral("002"));
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        pharmacy.tables[QStringLiteral("SUPPLIER")]
            << MinfosPharmacy::LegacyRow{{"phcode", "001"}, {"supcode", "SIG"}, {"name", "Wrong pharmacy"}}
            << MinfosPharmacy::LegacyRow{{"phcode", "002"},          {"supcode", "SIG"},
                                         {"name", " Sigma Pharmaceuticals "}, {"street", " 1 Main St "},
                                         {"suburb", "Rowville "},    {"state", " VIC"},
                                         {"postcode", "3178"},       {"phone", " 03 9839 2800 "}};
    });
    Minfos::SupplierStorage &storage = *setup->provider->supplierStorage();
    QVERIFY(storage.contains(QStringLiteral("SIG")));
    const Minfos::SupplierRecord s = storage.value(QStringLiteral("SIG"));
    QCOMPARE(s.phcode, QStringLiteral("002"));
    QCOMPARE(s.supcode, QStringLiteral("SIG"));
    QCOMPARE(s.name, QStringLiteral("Sigma Pharmaceuticals"));
    QCOMPARE(s.street, QStringLiteral("1 Main St"));
    QCOMPARE(s.street2, QString());
    QCOMPARE(s.suburb, QStringLiteral("Rowville"));
    QCOMPARE(s.state, QStringLiteral("VIC"));
    QCOMPARE(s.postcode, QStringLiteral("3178"));
    QCOMPARE(s.phone, QStringLiteral("03 9839 2800"));
    QCOMPARE(s.name2, QString());

    const QList<MinfosRequest> requests = setup->standIn.legacyRequests(QStringLiteral("SUPPLIER"));
    QCOMPARE(requests.size(), 1);
    const QStringList key{"phcode=002", "supcode=SIG"};
    QCOMPARE(requests[0].arguments.value(QStringLiteral("BeginKeyFields")).toStringList(), key);
    QCOMPARE(requests[0].arguments.value(QStringLiteral("EndKeyFields")).toStringList(), key);
    QCOMPARE(requests[0].arguments.value(QStringLiteral("KeyNumber")).toInt(), 1);
    QCOMPARE(requests[0].arguments.value(QStringLiteral("MaximumCount")).toInt(), 1);
    QCOMPARE(log->linesAfter("Minfos::SupplierStorage::_insert(SIG)    "), (QStringList{"START", "COMPLETE"}));

    // Known now: no second request.
    QVERIFY(storage.contains(QStringLiteral("SIG")));
    QCOMPARE(setup->standIn.requestCount(), 1);
}

void TestMinfosStorage::supplierMissIsFetchedOnEveryCall()
{
    Minfos::SupplierStorage &storage = *setup->provider->supplierStorage();
    QVERIFY(!storage.contains(QStringLiteral("NONE")));
    QVERIFY(!storage.contains(QStringLiteral("NONE")));
    QCOMPARE(setup->standIn.legacyRequests(QStringLiteral("SUPPLIER")).size(), 2);
    QCOMPARE(log->count("Minfos::SupplierStorage::_insert(NONE)    START"), 2);
}

TAVRIN_TEST_CORE_MAIN(TestMinfosStorage)
#include "test_minfos_storage.moc"
