// The stand-in's fixture pharmacy, read through the generated clients:
// what each of the six services answers by default, above all the legacy
// tables' key ranges (numbers as numbers, dates as dates, text as text).
#include "minfossoaptesting.h"

#include "minfos/trimmedcolumnvalue.h"
#include "minfospharmacy.h"
#include "testenvironment.h"

#include <QTest>

using namespace MinfosSoapTesting;

namespace {

namespace S = MinfosServer::Script;
namespace P = MinfosServer::Product;

// Lets fill() write a table row as a braced list of name/value pairs: the NamedValues come back as
// a MinfosPharmacy::LegacyRow, with pairs in the order given.
MinfosPharmacy::LegacyRow row(const NamedValues &values)
{
    return values;
}

// Turns "name=value" strings into ordered pairs, split at the first '=' only, so a value may
// itself hold '='. A string with no '=' becomes a name with an empty value, and an empty list
// gives an empty NamedValues.
NamedValues namedValues(const QStringList &pairs)
{
    NamedValues values;
    for (const QString &pair : pairs)
        values << qMakePair(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return values;
}

// The tag is 1000 plus the code and the script number is the code zero-padded to seven digits, so
// code 7 gives tag 1007 and "0000007", the values scripts() checks.
S::Q1__Script script(int code, const QString &dispensed)
{
    S::Q1__Script s;
    s.setCode(code);
    s.setTag(1000 + code);
    s.setScriptNumber(QStringLiteral("%1").arg(code, 7, 10, QLatin1Char('0')));
    s.setDispensedDate(KDDateTime::fromDateString(dispensed));
    return s;
}

P::Q1__Product product(int code, int mnpn, bool stocked)
{
    P::Q1__Product p;
    p.setCode(code);
    p.setMnpn(mnpn);
    p.setIsStocked(stocked);
    return p;
}

void fill(MinfosPharmacy &pharmacy)
{
    // Code 12 appears twice. Each first name records how many customers were already stored,
    // giving "Customer 12 of 0", "Customer 5511 of 1" and "Customer 12 of 2", which lets
    // customersPharmacistsPrescribers tell the two rows for code 12 apart.
    for (const int code : {12, 5511, 12}) {
        MinfosServer::Customer::Q1__Customer customer;
        customer.setCode(code);
        customer.setFirstName(QStringLiteral("Customer %1 of %2").arg(code).arg(pharmacy.customers.size()));
        pharmacy.customers << customer;
    }
    // The search in scripts() runs from the first timestamp to the second, so 7 and 9 match and
    // 11, dispensed just after, does not; both ends of the range count.
    pharmacy.scripts << script(7, "2026-03-04T10:00:00+11:00") << script(9, "2026-03-05T23:59:59+11:00")
                     << script(11, "2026-03-06T00:00:00+11:00");
    MinfosServer::Pharmacist::Q1__Pharmacist pharmacist;
    pharmacist.setCode(3);
    pharmacy.pharmacists << pharmacist;
    MinfosServer::Prescriber::Q1__Prescriber prescriber;
    prescriber.setCode(901);
    pharmacy.prescribers << prescriber;
    pharmacy.products << product(5, 123456, true) << product(7, 654321, false);

    auto &tables = pharmacy.tables;
    // Numbers are stored as text and out of order, with one value that is no number. Compared as
    // text, "10" and "11" would come before "2"; compared as numbers they do not.
    for (const char *prodNo : {"1", "2", "10", "9", "11", "abc"})
        tables["PRODUCT7"] << row({{"prod_no", prodNo}, {"mnpn", "0"}});
    // Zero-padded codes, added out of order; the range 001 to 999 must return them as 001, 002,
    // 010.
    for (const char *phcode : {"010", "001", "002"})
        tables["BUSINESS"] << row({{"phcode", phcode}, {"name", "Pharmacy"}});
    // Two suppliers share phcode 001, so a search on phcode alone returns two rows while a search
    // on phcode and supcode returns one.
    tables["SUPPLIER"] << row({{"phcode", "001"}, {"supcode", "SIG"}, {"name", "Sigma"}})
                       << row({{"phcode", "001"}, {"supcode", "API"}, {"name", "API"}})
                       << row({{"phcode", "002"}, {"supcode", "SIG"}, {"name", "Sigma 2"}});
    // Dates are kept in the rendered d/MM/yyyy text, with no padding on the day. Compared as text,
    // a two-digit day would sort before a one-digit day that starts with a higher digit. The type
    // "I" row and the phcode 002 row sit inside the date range but outside the other key fields,
    // so a range on PORDER key 3 must leave them out.
    const QList<QStringList> orders = {{"001", "O", "28/02/2026", "1"}, {"001", "O", "1/03/2026", "2"},
                                       {"001", "O", "15/03/2026", "3"}, {"001", "O", "5/03/2026", "4"},
                                       {"001", "O", "6/03/2026", "5"},  {"001", "I", "2/03/2026", "6"},
                                       {"002", "O", "2/03/2026", "7"}};
    for (const QStringList &o : orders)
        tables["PORDER"] << row({{"phcode", o[0]}, {"type", o[1]}, {"tdate", o[2]}, {"order_no", o[3]}});
    // Order numbers are text that only sorts correctly as numbers: the range 5 to 20 must give 5,
    // 7, 20 and leave out 21 and 100.
    for (const char *orderNo : {"21", "5", "7", "20", "100"})
        tables["PORDERD"] << row({{"phcode", "001"}, {"type", "O"}, {"order_no", orderNo}, {"prod_no", "2"}});
}

} // namespace

class TestMinfosPharmacy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void legacyKeyRanges_data();
    void legacyKeyRanges();
    void legacyErrorRule();
    void customersPharmacistsPrescribers();
    void scripts();
    void products();
    void renderedDates();

private:
    // Makes a new Legacy client for each call. A transport error is only warned about, and the
    // response is still returned, so the QCOMPAREs that follow show what went wrong.
    Legacy::TNS__LegacyFindRecordsResponse find(const Legacy::TNS__LegacyFindRecords &request);
    // The loopback server all six services are asked through; its request log is read back by
    // legacyKeyRanges.
    MinfosStandIn standIn;
};

void TestMinfosPharmacy::initTestCase()
{
    QVERIFY(startStandIn(standIn));
    standIn.editPharmacy(fill);
}

void TestMinfosPharmacy::init()
{
    // Rules such as the legacy error rule change the answers of later calls, so they are cleared
    // before each slot. The fixture data stays.
    standIn.clearRules();
}

Legacy::TNS__LegacyFindRecordsResponse TestMinfosPharmacy::find(const Legacy::TNS__LegacyFindRecords &request)
{
    Legacy::LegacyDataAccessService service;
    configure(service, standIn.endPoint(QStringLiteral("Legacy")));
    const Legacy::TNS__LegacyFindRecordsResponse response = service.legacyFindRecords(request);
    if (!service.lastError().isEmpty())
        qWarning("legacy search failed: %s", qPrintable(service.lastError()));
    return response;
}

// Each row names a table, a key number, begin and end keys as "name=value" strings, a maximum
// count, the column read from each returned record, the values expected in order, and the expected
// error text.
void TestMinfosPharmacy::legacyKeyRanges_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("begin");
    QTest::addColumn<QStringList>("end");
    QTest::addColumn<int>("maximumCount");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("error");

    QTest::newRow("PRODUCT7: numbers compare as numbers")
        << "PRODUCT7" << 1 << QStringList{"prod_no=2"} << QStringList{"prod_no=10"} << 100 << "prod_no"
        << QStringList{"2", "9", "10"} << QString();
    QTest::newRow("PRODUCT7: at most MaximumCount, in key order")
        << "PRODUCT7" << 1 << QStringList{"prod_no=1"} << QStringList{"prod_no=999999"} << 3 << "prod_no"
        << QStringList{"1", "2", "9"} << QString();
    QTest::newRow("PRODUCT7: MaximumCount 0")
        << "PRODUCT7" << 1 << QStringList{"prod_no=1"} << QStringList{"prod_no=999999"} << 0 << "prod_no"
        << QStringList() << QString();
    // With no end key the range is open above 10. "abc" sorts below every number, so it is not
    // returned even though it was added after 11.
    QTest::newRow("PRODUCT7: no end key, and text that is no number sorts first")
        << "PRODUCT7" << 1 << QStringList{"prod_no=10"} << QStringList() << 100 << "prod_no"
        << QStringList{"10", "11"} << QString();
    // With no begin key the scan starts at the bottom, which is "abc", and stops at the end key 1.
    QTest::newRow("PRODUCT7: no begin key")
        << "PRODUCT7" << 1 << QStringList() << QStringList{"prod_no=1"} << 100 << "prod_no"
        << QStringList{"abc", "1"} << QString();
    QTest::newRow("BUSINESS: 001 to 999, count 1000")
        << "BUSINESS" << 1 << QStringList{"phcode=001"} << QStringList{"phcode=999"} << 1000 << "phcode"
        << QStringList{"001", "002", "010"} << QString();
    QTest::newRow("SUPPLIER: phcode and supcode")
        << "SUPPLIER" << 1 << QStringList{"phcode=001", "supcode=SIG"} << QStringList{"phcode=001", "supcode=SIG"}
        << 1 << "name" << QStringList{"Sigma"} << QString();
    QTest::newRow("SUPPLIER: phcode alone")
        << "SUPPLIER" << 1 << QStringList{"phcode=001"} << QStringList{"phcode=001"} << 10 << "supcode"
        << QStringList{"API", "SIG"} << QString();
    // Key 3 is phcode, type and tdate. Dates asked for as yyyy-MM-dd match the stored d/MM/yyyy
    // text as dates: of the seven orders, only 2 and 4 have phcode 001, type O and a date in the
    // range, and they come back in date order.
    QTest::newRow("PORDER: dates asked yyyy-MM-dd compare as dates")
        << "PORDER" << 3 << QStringList{"phcode=001", "type=O", "tdate=2026-03-01"}
        << QStringList{"phcode=001", "type=O", "tdate=2026-03-05"} << 1000 << "order_no" << QStringList{"2", "4"}
        << QString();
    // The rows come back in date order but keep their stored text, so "15/03/2026" follows
    // "6/03/2026", which text order would put first.
    QTest::newRow("PORDER: the rendered form d/MM/yyyy")
        << "PORDER" << 3 << QStringList{"phcode=001", "type=O", "tdate=2026-03-05"}
        << QStringList{"phcode=001", "type=O", "tdate=2026-12-31"} << 1000 << "tdate"
        << QStringList{"5/03/2026", "6/03/2026", "15/03/2026"} << QString();
    QTest::newRow("PORDERD: order numbers 5 to 20")
        << "PORDERD" << 1 << QStringList{"phcode=001", "type=O", "order_no=5"}
        << QStringList{"phcode=001", "type=O", "order_no=20"} << 16000 << "order_no" << QStringList{"5", "7", "20"}
        << QString();
    // An unknown table or key gives no records and the error text shown; the result still names
    // the table that was asked for.
    QTest::newRow("an unknown table") << "PRODUCT8" << 1 << QStringList{"prod_no=1"} << QStringList{"prod_no=2"} << 10
                                      << "prod_no" << QStringList() << "Table PRODUCT8 not found";
    QTest::newRow("an unknown key") << "PRODUCT7" << 2 << QStringList{"prod_no=1"} << QStringList{"prod_no=2"} << 10
                                    << "prod_no" << QStringList() << "Key 2 is not a key of PRODUCT7";
}

void TestMinfosPharmacy::legacyKeyRanges()
{
    QFETCH(QString, table);
    QFETCH(int, key);
    QFETCH(QStringList, begin);
    QFETCH(QStringList, end);
    QFETCH(int, maximumCount);
    QFETCH(QString, column);
    QFETCH(QStringList, values);
    QFETCH(QString, error);

    // The helper always fills in both bounds, so it is only the start point when one bound is
    // missing.
    Legacy::TNS__LegacyFindRecords request =
        legacyFindRecords(table, key, namedValues(begin), namedValues(end), maximumCount);
    // Rebuilding the request leaves a missing bound out of the message entirely, instead of
    // sending it as an empty list; the logged request below checks that EndKeyFields is absent in
    // that case.
    if (begin.isEmpty() || end.isEmpty()) {
        // A bound left out is not sent at all.
        Legacy::Q1__FindRecordsRequest r;
        r.setTable(table);
        r.setKeyNumber(key);
        if (!begin.isEmpty())
            r.setBeginKeyFields(legacyFields(namedValues(begin)));
        if (!end.isEmpty())
            r.setEndKeyFields(legacyFields(namedValues(end)));
        r.setMaximumCount(maximumCount);
        request.setFindRequest(r);
    }
    const Legacy::TNS__LegacyFindRecordsResponse response = find(request);
    QVERIFY(response.hasValueForLegacyFindRecordsResult());
    const Legacy::Q1__FindRecordsResult result = response.legacyFindRecordsResult();
    QCOMPARE(result.table(), table);
    QCOMPARE(result.error(), error);
    QStringList found;
    for (const auto &record : result.records().record())
        found << Minfos::trimmedColumnValue(*record, column).value();
    QCOMPARE(found, values);

    const MinfosRequest logged = standIn.requests().last();
    QCOMPARE(logged.arguments.value("Table").toString(), table);
    QCOMPARE(logged.arguments.value("KeyNumber").toInt(), key);
    QCOMPARE(logged.arguments.value("BeginKeyFields").toStringList(), begin);
    QCOMPARE(logged.arguments.contains("EndKeyFields"), !end.isEmpty());
    QCOMPARE(logged.arguments.value("MaximumCount").toInt(), maximumCount);
}

void TestMinfosPharmacy::legacyErrorRule()
{
    // Both SUPPLIER rows under phcode 001 fall in this range, which gives the two records expected
    // while the error rule keeps its rows.
    const auto request = legacyFindRecords(QStringLiteral("SUPPLIER"), 1, {{"phcode", "001"}}, {{"phcode", "001"}}, 10);
    standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                    MinfosRule::legacyError(QStringLiteral("File is locked"), true));
    Legacy::Q1__FindRecordsResult result = find(request).legacyFindRecordsResult();
    QCOMPARE(result.error(), QStringLiteral("File is locked"));
    QCOMPARE(result.records().record().size(), 2);

    standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                    MinfosRule::legacyError(QStringLiteral("File is locked"), false));
    result = find(request).legacyFindRecordsResult();
    QCOMPARE(result.error(), QStringLiteral("File is locked"));
    QVERIFY(result.records().record().isEmpty());
}

void TestMinfosPharmacy::customersPharmacistsPrescribers()
{
    Customer::CustomerService customers;
    configure(customers, standIn.endPoint(QStringLiteral("Customer")));
    // Codes 12 and 99 give both customers stored with code 12, in fixture order, and nothing for
    // the unknown 99. An empty code list still gives a result element, holding no customers.
    auto found = await(customers, &Customer::CustomerService::asyncGetCustomers,
                       &Customer::CustomerService::getCustomersDone, getCustomersFor({12, 99}));
    QVERIFY(found);
    const QList<Customer::Q1__Customer> list = found->getCustomersResult().customer();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].firstName(), QStringLiteral("Customer 12 of 0"));
    QCOMPARE(list[1].firstName(), QStringLiteral("Customer 12 of 2"));
    found = await(customers, &Customer::CustomerService::asyncGetCustomers,
                  &Customer::CustomerService::getCustomersDone, getCustomersFor({}));
    QVERIFY(found);
    QVERIFY(found->hasValueForGetCustomersResult());
    QVERIFY(found->getCustomersResult().customer().isEmpty());

    Pharmacist::PharmacistService pharmacists;
    configure(pharmacists, standIn.endPoint(QStringLiteral("Pharmacist")));
    Pharmacist::ArrayOfint pharmacistCodes;
    pharmacistCodes.setInt({3, 4});
    Pharmacist::Q1__GetPharmacistsRequest pharmacistRequest;
    pharmacistRequest.setPharmacistCodes(pharmacistCodes);
    Pharmacist::TNS__GetPharmacists getPharmacists;
    getPharmacists.setRequest(pharmacistRequest);
    // Only pharmacist 3 is in the fixture, so asking for 3 and 4 gives one pharmacist.
    QCOMPARE(pharmacists.getPharmacists(getPharmacists).getPharmacistsResult().pharmacist().size(), 1);

    Prescriber::PrescriberService prescribers;
    configure(prescribers, standIn.endPoint(QStringLiteral("Prescriber")));
    Prescriber::ArrayOfint prescriberCodes;
    prescriberCodes.setInt({901});
    Prescriber::Q1__GetPrescribersRequest prescriberRequest;
    prescriberRequest.setPrescriberCodes(prescriberCodes);
    Prescriber::TNS__GetPrescribers getPrescribers;
    getPrescribers.setRequest(prescriberRequest);
    QCOMPARE(prescribers.getPrescribers(getPrescribers).getPrescribersResult().prescriber().value(0).code(), 901);
}

void TestMinfosPharmacy::scripts()
{
    Script::ScriptService service;
    configure(service, standIn.endPoint(QStringLiteral("Script")));
    Script::TNS__SearchForScriptsByDispenseDateRequest search;
    search.setFromDateTime(KDDateTime::fromDateString(QStringLiteral("2026-03-04T10:00:00+11:00")));
    search.setRestrictToAvailableRepeats(false);
    search.setRestrictToScriptsOwing(false);
    search.setToDateTime(KDDateTime::fromDateString(QStringLiteral("2026-03-05T23:59:59+11:00")));
    Script::TNS__SearchForScriptsByDispenseDate wrapper;
    wrapper.setRequest(search);
    // The search returns only identifiers; code 7 carries tag 1007, as fill() derives it.
    const QList<Script::TNS__ScriptIdentifier> ids =
        service.searchForScriptsByDispenseDate(wrapper).searchForScriptsByDispenseDateResult().scriptIdentifier();
    QCOMPARE(ids.size(), 2);
    QCOMPARE(ids[0].code(), 7);
    QCOMPARE(ids[0].tag(), qint64(1007));
    QCOMPARE(ids[1].code(), 9);

    // The answer follows fixture order, not request order, and the repeated 7 is returned once. An
    // unknown code 404 still gives a result element.
    const QList<Script::TNS__Script> scripts = service.getScripts(getScriptsFor({9, 7, 7})).getScriptsResult().script();
    QCOMPARE(scripts.size(), 2);
    QCOMPARE(scripts[0].code(), 7);
    QCOMPARE(scripts[0].scriptNumber(), QStringLiteral("0000007"));
    QCOMPARE(scripts[1].code(), 9);
    QVERIFY(service.getScripts(getScriptsFor({404})).hasValueForGetScriptsResult());
}

void TestMinfosPharmacy::products()
{
    Product::ProductService service;
    configure(service, standIn.endPoint(QStringLiteral("Product")));
    Product::ArrayOfint codes;
    codes.setInt({5, 7});
    Product::Q1__GetProductsRequest request;
    request.setProductCodes(codes);
    Product::TNS__GetProducts wrapper;
    wrapper.setRequest(request);
    // Both products are returned by default; with only stocked items requested, the unstocked
    // product 7 is left out.
    QCOMPARE(service.getProducts(wrapper).getProductsResult().product().size(), 2);
    request.setIncludeOnlyStockedItems(true);
    wrapper.setRequest(request);
    const QList<Product::Q1__Product> stocked = service.getProducts(wrapper).getProductsResult().product();
    QCOMPARE(stocked.size(), 1);
    QCOMPARE(stocked[0].code(), 5);

    Product::ArrayOfint mnpns;
    mnpns.setInt({654321});
    Product::Q1__GetProductsByMnpnsRequest byMnpns;
    byMnpns.setMnpns(mnpns);
    Product::TNS__GetProductsByMnpns byMnpnsWrapper;
    byMnpnsWrapper.setRequest(byMnpns);
    // MNPN 654321 belongs to product 7 in the fixture.
    QCOMPARE(service.getProductsByMnpns(byMnpnsWrapper).getProductsByMnpnsResult().product().value(0).code(), 7);
}

void TestMinfosPharmacy::renderedDates()
{
    // The day is written without padding and the month with two digits, so day 5 gives "5/03/..."
    // and day 25 of month 12 gives "25/12/...".
    QCOMPARE(MinfosPharmacy::renderDate(QDate(2026, 3, 5)), QStringLiteral("5/03/2026"));
    QCOMPARE(MinfosPharmacy::renderDate(QDate(2026, 12, 25)), QStringLiteral("25/12/2026"));
}

TAVRIN_TEST_CORE_MAIN(TestMinfosPharmacy)
#include "test_minfos_pharmacy.moc"
