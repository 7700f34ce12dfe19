// The requests the agent puts on the wire through its one SOAP path
// (asynchronous and blocking), captured as bytes by the loopback HTTP
// server: namespaces, element order, presence and text (an empty code list
// is an empty element, never nil), the SOAPAction, the path and the Basic
// credentials sent after the server's challenge. (A legacy Field's Raw is
// never set, so never sent.)
#include "minfossoaptesting.h"

#include "minfos/soapcall.h"
#include "soap/minfossoap.h"

#include "testenvironment.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace MinfosSoapTesting;

namespace {

// Sends one request; the client it returns lives until the server has the
// request (asynchronous forms) or already has the answer (blocking forms).
using Sender = std::function<std::unique_ptr<QObject>(const QString &endPoint)>;

// Wraps a list of codes in the Script array type; an empty list still yields a set array, which
// the "ScriptCodes empty" row expects on the wire as an empty element rather than an omitted or
// nil one.
Script::ArrayOfint scriptCodes(const QList<int> &codes)
{
    Script::ArrayOfint array;
    array.setInt(codes);
    return array;
}

// Each service namespace has its own ArrayOfint type with the same setInt setter, so this one
// template builds the Product, Pharmacist and Prescriber arrays.
template <class Array>
Array intArray(const QList<int> &values)
{
    Array array;
    array.setInt(values);
    return array;
}

// Each sender makes its own client, as the runners do.
template <class Service>
std::unique_ptr<Service> client(const QString &endPoint)
{
    // The service is configured with the endpoint and the test credentials before it is handed
    // back, so every sender's first request already targets the loopback server.
    auto service = std::make_unique<Service>();
    configure(*service, endPoint);
    return service;
}

// Sends asynchronously and returns the service rather than dropping it, because wireForm must keep
// the client alive while it waits for the challenge and the retry.
std::unique_ptr<QObject> getScripts(const QString &endPoint, const Script::TNS__GetScripts &wrapper)
{
    auto service = client<Script::ScriptService>(endPoint);
    Minfos::SoapCall::send(*service, access(), wrapper);
    return service;
}

// The fill step runs on a fresh request before it is put in the wrapper; a fill that does nothing
// still sets the request, which the "never set" row expects as a nil request element, unlike a
// wrapper whose request is never set, which is sent empty.
Script::TNS__GetScripts getScriptsWith(const std::function<void(Script::TNS__GetScriptsRequest &)> &fill)
{
    Script::TNS__GetScriptsRequest request;
    fill(request);
    Script::TNS__GetScripts wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

// With runnerForm false no field is set, yet the expected outline still carries empty FromDateTime
// and ToDateTime elements while both restrict flags stay absent; with true all four fields appear
// with their text.
Script::TNS__SearchForScriptsByDispenseDate dispenseDateSearch(bool runnerForm)
{
    Script::TNS__SearchForScriptsByDispenseDateRequest request;
    if (runnerForm) {
        // The start value has no offset and no fraction, so the row checks that it is sent exactly
        // as parsed.
        request.setFromDateTime(KDDateTime::fromDateString(QStringLiteral("2026-03-04T00:00:00")));
        request.setRestrictToAvailableRepeats(false);
        request.setRestrictToScriptsOwing(false);
        // The end value has milliseconds and an offset, and the outline expects that text back
        // verbatim, so neither may be dropped or normalised on the way out.
        request.setToDateTime(KDDateTime::fromDateString(QStringLiteral("2026-03-05T09:30:00.250+10:00")));
    }
    Script::TNS__SearchForScriptsByDispenseDate wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

// Works for both Product request types, which share these setters; when set is false neither is
// touched and the outline omits both, while set true sends the false flag too, showing that a set
// false is still written.
template <class Request>
void setFlags(Request &request, bool set)
{
    if (set) {
        request.setIncludeFormAttributes(true);
        request.setIncludeOnlyStockedItems(false);
    }
}

// Codes are always set, so ProductCodes is present in every row built here; only the flags vary.
Product::TNS__GetProducts getProductsWith(bool flags, const QList<int> &codes)
{
    Product::Q1__GetProductsRequest request;
    setFlags(request, flags);
    request.setProductCodes(intArray<Product::ArrayOfint>(codes));
    Product::TNS__GetProducts wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

// Same shape as getProductsWith, but the list goes into Mnpns, which the outline shows in place of
// ProductCodes.
Product::TNS__GetProductsByMnpns getProductsByMnpnsWith(bool flags, const QList<int> &mnpns)
{
    Product::Q1__GetProductsByMnpnsRequest request;
    setFlags(request, flags);
    request.setMnpns(intArray<Product::ArrayOfint>(mnpns));
    Product::TNS__GetProductsByMnpns wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

// Asynchronous send for the Customer service, kept alive by the caller as for getScripts.
std::unique_ptr<QObject> getCustomers(const QString &endPoint, const Customer::TNS__GetCustomers &wrapper)
{
    auto service = client<Customer::CustomerService>(endPoint);
    Minfos::SoapCall::send(*service, access(), wrapper);
    return service;
}

// Table is set before fill runs, so every row built here has Table=PRODUCT7 as its first element
// and fill only adds what the row is about; the wrapper's setter is setFindRequest, so the element
// is FindRequest rather than request.
std::unique_ptr<QObject> findRecords(const QString &endPoint,
                                     const std::function<void(Legacy::Q1__FindRecordsRequest &)> &fill)
{
    Legacy::Q1__FindRecordsRequest request;
    request.setTable(QStringLiteral("PRODUCT7"));
    fill(request);
    Legacy::TNS__LegacyFindRecords wrapper;
    wrapper.setFindRequest(request);
    auto service = client<Legacy::LegacyDataAccessService>(endPoint);
    Minfos::SoapCall::send(*service, access(), wrapper);
    return service;
}

// Keys must match the row names in wireForm_data exactly: wireForm looks the sender up by the
// current data tag, and a missing key gives an empty std::function, whose call throws
// std::bad_function_call.
const QHash<QString, Sender> &senders()
{
    // A function-local static, built once on the first lookup and shared by every row.
    static const QHash<QString, Sender> table = {
        {QStringLiteral("GetScripts, ScriptCodes never set"),
         [](const QString &e) { return getScripts(e, getScriptsWith([](auto &) {})); }},
        {QStringLiteral("GetScripts, ScriptCodes empty"),
         [](const QString &e) {
             // An explicitly empty list, sent as an empty ScriptCodes element.
             return getScripts(e, getScriptsWith([](auto &r) { r.setScriptCodes(scriptCodes({})); }));
         }},
        {QStringLiteral("GetScripts, ScriptCodes [0]"),
         [](const QString &e) {
             // Zero is a real value here and must be sent as ser:int=0, not dropped as if unset.
             return getScripts(e, getScriptsWith([](auto &r) { r.setScriptCodes(scriptCodes({0})); }));
         }},
        {QStringLiteral("GetScripts blocking, ScriptCodes [7, 9]"),
         [](const QString &e) {
             // The blocking form goes through SoapCall::call instead of send; the same outline
             // check applies, so both paths must write identical bytes.
             auto service = client<Script::ScriptService>(e);
             // Two codes check that order is kept on the wire: 7 before 9.
             Minfos::SoapCall::call(*service, access(), getScriptsWith([](auto &r) { r.setScriptCodes(scriptCodes({7, 9})); }));
             return service;
         }},
        {QStringLiteral("GetScripts, request never set"),
         [](const QString &e) { return getScripts(e, Script::TNS__GetScripts()); }},
        {QStringLiteral("SearchForScriptsByDispenseDate, dates never set"),
         [](const QString &e) {
             // Dates never set, yet the outline still expects both date elements, empty.
             auto service = client<Script::ScriptService>(e);
             Minfos::SoapCall::send(*service, access(), dispenseDateSearch(false));
             return service;
         }},
        {QStringLiteral("SearchForScriptsByDispenseDate, as the script runner fills it"),
         [](const QString &e) {
             // Filled as the script runner fills it, so the row pins the exact text of both dates
             // and both flags.
             auto service = client<Script::ScriptService>(e);
             Minfos::SoapCall::send(*service, access(), dispenseDateSearch(true));
             return service;
         }},
        {QStringLiteral("GetPharmacists, empty PharmacistCodes"),
         [](const QString &e) {
             // The request is set but holds no codes; the outline still expects an empty
             // PharmacistCodes element, not a nil request as with GetScripts.
             auto service = client<Pharmacist::PharmacistService>(e);
             Pharmacist::TNS__GetPharmacists wrapper;
             wrapper.setRequest(Pharmacist::Q1__GetPharmacistsRequest());
             Minfos::SoapCall::send(*service, access(), wrapper);
             return service;
         }},
        {QStringLiteral("GetPharmacists, codes 3 and 1"),
         [](const QString &e) {
             auto service = client<Pharmacist::PharmacistService>(e);
             Pharmacist::Q1__GetPharmacistsRequest request;
             // Codes go out in the given order, 3 then 1, not sorted.
             request.setPharmacistCodes(intArray<Pharmacist::ArrayOfint>({3, 1}));
             Pharmacist::TNS__GetPharmacists wrapper;
             wrapper.setRequest(request);
             Minfos::SoapCall::send(*service, access(), wrapper);
             return service;
         }},
        {QStringLiteral("GetPrescribers, empty PrescriberCodes"),
         [](const QString &e) {
             auto service = client<Prescriber::PrescriberService>(e);
             Prescriber::Q1__GetPrescribersRequest request;
             // An explicitly empty list, sent as an empty PrescriberCodes element.
             request.setPrescriberCodes(intArray<Prescriber::ArrayOfint>({}));
             Prescriber::TNS__GetPrescribers wrapper;
             wrapper.setRequest(request);
             Minfos::SoapCall::send(*service, access(), wrapper);
             return service;
         }},
        {QStringLiteral("GetProducts, flags unset"),
         [](const QString &e) {
             auto service = client<Product::ProductService>(e);
             // Flags untouched, so only ProductCodes appears, with 5 and 7 in order.
             Minfos::SoapCall::send(*service, access(), getProductsWith(false, {5, 7}));
             return service;
         }},
        {QStringLiteral("GetProducts blocking, flags set"),
         [](const QString &e) {
             auto service = client<Product::ProductService>(e);
             // Blocking form with both flags set; the outline puts them before ProductCodes.
             Minfos::SoapCall::call(*service, access(), getProductsWith(true, {5}));
             return service;
         }},
        {QStringLiteral("GetProducts, codes never set"),
         [](const QString &e) {
             // A default request with no codes; the outline expects an empty ProductCodes element.
             auto service = client<Product::ProductService>(e);
             Product::TNS__GetProducts wrapper;
             wrapper.setRequest(Product::Q1__GetProductsRequest());
             Minfos::SoapCall::send(*service, access(), wrapper);
             return service;
         }},
        {QStringLiteral("GetProducts, request never set"),
         [](const QString &e) {
             auto service = client<Product::ProductService>(e);
             // The wrapper's request is never set, so the outline is only an empty GetProducts
             // element.
             Minfos::SoapCall::send(*service, access(), Product::TNS__GetProducts());
             return service;
         }},
        {QStringLiteral("GetProductsByMnpns, flags unset"),
         [](const QString &e) {
             auto service = client<Product::ProductService>(e);
             // A single MNPN with flags unset, so only Mnpns appears.
             Minfos::SoapCall::send(*service, access(), getProductsByMnpnsWith(false, {123456}));
             return service;
         }},
        {QStringLiteral("GetCustomers, request never set"),
         [](const QString &e) { return getCustomers(e, Customer::TNS__GetCustomers()); }},
        {QStringLiteral("GetCustomers, empty CustomerCodes"),
         [](const QString &e) { return getCustomers(e, getCustomersFor({})); }},
        {QStringLiteral("GetCustomers, codes 5511 and 12"),
         [](const QString &e) { return getCustomers(e, getCustomersFor({5511, 12})); }},
        {QStringLiteral("LegacyFindRecords, as the invoice runner fills it"),
         [](const QString &e) {
             // Built by the shared helper as the invoice runner builds it: table, key number,
             // begin and end key fields, and a maximum count; the outline shows each Field with
             // Name and Value only.
             auto service = client<Legacy::LegacyDataAccessService>(e);
             Minfos::SoapCall::send(*service, access(), legacyFindRecords(
                 QStringLiteral("PORDER"), 3,
                 {{"phcode", "001"}, {"type", "O"}, {"tdate", "2026-03-01"}},
                 {{"phcode", "001"}, {"type", "O"}, {"tdate", "2026-03-04"}}, 1000));
             return service;
         }},
        {QStringLiteral("LegacyFindRecords blocking, KeyNumber 0 set"),
         [](const QString &e) {
             auto service = client<Legacy::LegacyDataAccessService>(e);
             // Built by hand instead of through findRecords so that the blocking call path is
             // covered.
             Legacy::Q1__FindRecordsRequest request;
             request.setTable(QStringLiteral("PRODUCT7"));
             // KeyNumber 0 is set, so it is sent as KeyNumber=0; the next row, which never sets
             // it, expects no KeyNumber element at all.
             request.setKeyNumber(0);
             Legacy::TNS__LegacyFindRecords wrapper;
             wrapper.setFindRequest(request);
             Minfos::SoapCall::call(*service, access(), wrapper);
             return service;
         }},
        {QStringLiteral("LegacyFindRecords, KeyNumber and key fields never set"),
         [](const QString &e) { return findRecords(e, [](auto &) {}); }},
        {QStringLiteral("LegacyFindRecords, BeginKeyFields empty"),
         [](const QString &e) { return findRecords(e, [](auto &r) { r.setBeginKeyFields(legacyFields({})); }); }},
        {QStringLiteral("LegacyFindRecords, BeginKeyFields of two fields"),
         [](const QString &e) {
             return findRecords(e, [](auto &r) {
                 // Two fields check that Field elements keep their order, phcode before supcode.
                 r.setBeginKeyFields(legacyFields({{"phcode", "001"}, {"supcode", "SIG"}}));
             });
         }},
        {QStringLiteral("LegacyFindRecords, FindRequest never set"),
         [](const QString &e) {
             auto service = client<Legacy::LegacyDataAccessService>(e);
             // The FindRequest is never set, so only an empty LegacyFindRecords element is
             // expected.
             Minfos::SoapCall::send(*service, access(), Legacy::TNS__LegacyFindRecords());
             return service;
         }},
        {QStringLiteral("GetProductsByMnpns blocking, flags set"),
         [](const QString &e) {
             auto service = client<Product::ProductService>(e);
             // Blocking form with flags set and an MNPN of zero, which must still be sent as
             // ser:int=0.
             Minfos::SoapCall::call(*service, access(), getProductsByMnpnsWith(true, {0}));
             return service;
         }},
    };
    // Returned by reference; the static outlives every row.
    return table;
}

} // namespace

// Runs one data-driven check over every row against a single loopback HTTP server that records
// each request's method, path, headers and body.
class TestMinfosSoapWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wireForm_data();
    void wireForm();

private:
    // Shared by all rows, so wireForm clears its recorded requests and replies before each one.
    HttpServer http;
};

void TestMinfosSoapWire::initTestCase()
{
    // Started once; a failure here stops the whole test case.
    QVERIFY(http.start());
}

void TestMinfosSoapWire::wireForm_data()
{
    // The service name selects the namespace, the path and the SOAPAction.
    QTest::addColumn<QString>("service");
    // The SOAP operation name, used both for the SOAPAction and for the reply's Response element.
    QTest::addColumn<QString>("action");
    // Expected result of bodyOutline: one line per element with its prefix, indented two spaces
    // per level, "=text" for a leaf's text, a bare "=" for an empty element and a trailing " nil"
    // for a nil one.
    QTest::addColumn<QString>("outline");

    const QString script = QStringLiteral("Script");
    QTest::newRow("GetScripts, ScriptCodes never set")
        << script << "GetScripts" << "tns:GetScripts\n  tns:request nil";
    QTest::newRow("GetScripts, ScriptCodes empty")
        << script << "GetScripts" << "tns:GetScripts\n  tns:request\n    q1:ScriptCodes=";
    QTest::newRow("GetScripts, ScriptCodes [0]")
        << script << "GetScripts" << "tns:GetScripts\n  tns:request\n    q1:ScriptCodes\n      ser:int=0";
    QTest::newRow("GetScripts blocking, ScriptCodes [7, 9]")
        << script << "GetScripts"
        << "tns:GetScripts\n  tns:request\n    q1:ScriptCodes\n      ser:int=7\n      ser:int=9";
    QTest::newRow("GetScripts, request never set") << script << "GetScripts" << "tns:GetScripts=";
    QTest::newRow("SearchForScriptsByDispenseDate, dates never set")
        << script << "SearchForScriptsByDispenseDate"
        << "tns:SearchForScriptsByDispenseDate\n  tns:request\n    q1:FromDateTime=\n    q1:ToDateTime=";
    QTest::newRow("SearchForScriptsByDispenseDate, as the script runner fills it")
        << script << "SearchForScriptsByDispenseDate"
        << "tns:SearchForScriptsByDispenseDate\n  tns:request\n    q1:FromDateTime=2026-03-04T00:00:00\n"
           "    q1:RestrictToAvailableRepeats=false\n    q1:RestrictToScriptsOwing=false\n"
           "    q1:ToDateTime=2026-03-05T09:30:00.250+10:00";

    QTest::newRow("GetPharmacists, empty PharmacistCodes")
        << "Pharmacist" << "GetPharmacists" << "tns:GetPharmacists\n  tns:request\n    q1:PharmacistCodes=";
    QTest::newRow("GetPharmacists, codes 3 and 1")
        << "Pharmacist" << "GetPharmacists"
        << "tns:GetPharmacists\n  tns:request\n    q1:PharmacistCodes\n      ser:int=3\n      ser:int=1";
    QTest::newRow("GetPrescribers, empty PrescriberCodes")
        << "Prescriber" << "GetPrescribers" << "tns:GetPrescribers\n  tns:request\n    q1:PrescriberCodes=";

    const QString product = QStringLiteral("Product");
    QTest::newRow("GetProducts, flags unset")
        << product << "GetProducts"
        << "tns:GetProducts\n  tns:request\n    q1:ProductCodes\n      ser:int=5\n      ser:int=7";
    QTest::newRow("GetProducts blocking, flags set")
        << product << "GetProducts"
        << "tns:GetProducts\n  tns:request\n    q1:IncludeFormAttributes=true\n"
           "    q1:IncludeOnlyStockedItems=false\n    q1:ProductCodes\n      ser:int=5";
    QTest::newRow("GetProducts, codes never set")
        << product << "GetProducts" << "tns:GetProducts\n  tns:request\n    q1:ProductCodes=";
    QTest::newRow("GetProducts, request never set") << product << "GetProducts" << "tns:GetProducts=";
    QTest::newRow("GetProductsByMnpns, flags unset")
        << product << "GetProductsByMnpns"
        << "tns:GetProductsByMnpns\n  tns:request\n    q1:Mnpns\n      ser:int=123456";
    QTest::newRow("GetCustomers, request never set") << "Customer" << "GetCustomers" << "tns:GetCustomers=";
    QTest::newRow("GetCustomers, empty CustomerCodes")
        << "Customer" << "GetCustomers" << "tns:GetCustomers\n  tns:request\n    q1:CustomerCodes=";
    QTest::newRow("GetCustomers, codes 5511 and 12")
        << "Customer" << "GetCustomers"
        << "tns:GetCustomers\n  tns:request\n    q1:CustomerCodes\n      ser:int=5511\n      ser:int=12";

    const QString legacy = QStringLiteral("Legacy");
    QTest::newRow("LegacyFindRecords, as the invoice runner fills it")
        << legacy << "LegacyFindRecords"
        << "tns:LegacyFindRecords\n  tns:FindRequest\n    q1:Table=PORDER\n    q1:KeyNumber=3\n"
           "    q1:BeginKeyFields\n"
           "      q1:Field\n        q1:Name=phcode\n        q1:Value=001\n"
           "      q1:Field\n        q1:Name=type\n        q1:Value=O\n"
           "      q1:Field\n        q1:Name=tdate\n        q1:Value=2026-03-01\n"
           "    q1:EndKeyFields\n"
           "      q1:Field\n        q1:Name=phcode\n        q1:Value=001\n"
           "      q1:Field\n        q1:Name=type\n        q1:Value=O\n"
           "      q1:Field\n        q1:Name=tdate\n        q1:Value=2026-03-04\n"
           "    q1:MaximumCount=1000";
    QTest::newRow("LegacyFindRecords blocking, KeyNumber 0 set")
        << legacy << "LegacyFindRecords"
        << "tns:LegacyFindRecords\n  tns:FindRequest\n    q1:Table=PRODUCT7\n    q1:KeyNumber=0";
    QTest::newRow("LegacyFindRecords, KeyNumber and key fields never set")
        << legacy << "LegacyFindRecords" << "tns:LegacyFindRecords\n  tns:FindRequest\n    q1:Table=PRODUCT7";
    QTest::newRow("LegacyFindRecords, BeginKeyFields empty")
        << legacy << "LegacyFindRecords"
        << "tns:LegacyFindRecords\n  tns:FindRequest\n    q1:Table=PRODUCT7\n    q1:BeginKeyFields=";
    QTest::newRow("LegacyFindRecords, BeginKeyFields of two fields")
        << legacy << "LegacyFindRecords"
        << "tns:LegacyFindRecords\n  tns:FindRequest\n    q1:Table=PRODUCT7\n    q1:BeginKeyFields\n"
           "      q1:Field\n        q1:Name=phcode\n        q1:Value=001\n"
           "      q1:Field\n        q1:Name=supcode\n        q1:Value=SIG";
    QTest::newRow("LegacyFindRecords, FindRequest never set")
        << legacy << "LegacyFindRecords" << "tns:LegacyFindRecords=";

    QTest::newRow("GetProductsByMnpns blocking, flags set")
        << product << "GetProductsByMnpns"
        << "tns:GetProductsByMnpns\n  tns:request\n    q1:IncludeFormAttributes=true\n"
           "    q1:IncludeOnlyStockedItems=false\n    q1:Mnpns\n      ser:int=0";
}

void TestMinfosSoapWire::wireForm()
{
    QFETCH(QString, service);
    QFETCH(QString, action);
    QFETCH(QString, outline);

    // Namespace the outline needs for the service's data contracts; a service missing from this
    // table would give an empty string.
    const QString dataContracts = QHash<QString, QString>{
        {QStringLiteral("Script"), QLatin1String(MinfosSoap::scriptNamespace)},
        {QStringLiteral("Pharmacist"), QLatin1String(MinfosSoap::pharmacistNamespace)},
        {QStringLiteral("Prescriber"), QLatin1String(MinfosSoap::prescriberNamespace)},
        {QStringLiteral("Product"), QLatin1String(MinfosSoap::productNamespace)},
        {QStringLiteral("Customer"), QLatin1String(MinfosSoap::customerNamespace)},
        {QStringLiteral("Legacy"), QLatin1String(MinfosSoap::legacyNamespace)},
    }.value(service);
    // The leading slash is added here, and the same bytes are used for the reply route, the client
    // URL and the comparison of each request's path.
    const QByteArray path = '/' + MinfosSoap::servicePath(service).toLatin1();
    // Clearing both lists keeps one row's requests and scripted replies from leaking into the
    // next.
    http.clearRequests();
    http.clearReplies();
    // The first POST to this path gets a challenge and the second a SOAP reply holding only an
    // empty Response element, so every sender produces exactly two requests: the bare first try
    // and the retry with credentials.
    http.setReplies("POST", path, challengeThen(soapReply(envelope("<" + action.toLatin1() + "Response xmlns=\"http://tempuri.org/\"/>"))));

    // Held until the end of the function so the client is not destroyed while its request is still
    // in flight.
    const std::unique_ptr<QObject> client =
        senders().value(QString::fromUtf8(QTest::currentDataTag()))(http.url(QString::fromLatin1(path)).toString());
    // Waits for the unauthenticated try and the retry after the challenge.
    QVERIFY(http.waitForRequests(2));

    const QList<HttpRequest> requests = http.requests();
    // Exactly two: a third would mean an extra retry, and one would mean the challenge was not
    // answered.
    QCOMPARE(requests.size(), 2);
    // The client must wait for the challenge before sending credentials.
    QVERIFY2(!requests[0].hasHeader("Authorization"), "credentials sent before the challenge");
    // The retry must repeat the first request byte for byte in method, path, action, content type
    // and body.
    for (const HttpRequest &request : requests) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, path);
        // The SOAPAction header is expected wrapped in double quotes.
        QCOMPARE(request.header("SOAPAction"),
                 '"' + MinfosSoap::soapAction(service, action).toLatin1() + '"');
        // Content-Type must match byte for byte, with no space before charset.
        QCOMPARE(request.header("Content-Type"), QByteArray("text/xml;charset=utf-8"));
        QCOMPARE(bodyOutline(request.body, dataContracts), outline);
    }
    // Only the second request is checked here: Basic followed by base64 of user, a colon and
    // password.
    QCOMPARE(requests[1].header("Authorization"),
             "Basic " + QByteArray(QByteArray(user) + ':' + password).toBase64());
}

// Supplies main for this test object.
TAVRIN_TEST_CORE_MAIN(TestMinfosSoapWire)
#include "test_minfos_soap_wire.moc"
