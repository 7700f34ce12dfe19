// Asynchronous and blocking calls through the agent's one SOAP path, with
// the generated Minfos clients as their interface, against the loopback
// stand-in (KDSoapServer) and, for the bodies no SOAP server sends, the
// loopback HTTP server: how each way a call can end reaches the caller, and
// that an asynchronous call ends exactly once. The generated clients' own
// end points and blocking form are checked as they are.
#include "minfossoaptesting.h"

#include "minfos/soapcall.h"
#include "soap/minfossoap.h"

#include "standin_CustomerService.h"
#include "standin_LegacyDataAccessService.h"
#include "standin_ScriptService.h"
#include "testenvironment.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QThreadPool>
#include <QTest>

using namespace MinfosSoapTesting;

namespace {

enum class Server { StandIn, Http, ClosedPort };
// What the stand-in does with the call (with the rule of the service's own
// answer for Answer and AnswerLater).
enum class Rule { Answer, AnswerLater, Fault, FaultLater, Silence };

// What one call produced.
struct Outcome
{
    // Counts getScriptsDone-style signals, so any value other than 0 or 1 after the extra half
    // second means the call ended more than once; only the asynchronous path touches it.
    int done = 0;
    // Counts the operation's error signal; calls() requires done + errors to be exactly 1 for
    // asynchronous rows.
    int errors = 0;
    // Records endings in arrival order, so calls() can require the error signal to come before
    // soapError and not after it.
    QStringList order;          // "done", "error", "soapError:<method>"
    int items = -1;             // items of the result, -1 without a result
    QString fault;              // faultAsString of the error (async) or lastError (blocking)
};

// Runs one call; an asynchronous one is watched for another half second
// after its first ending, so that a second ending would show.
template <class Service, class Request, class Response, class Items>
Outcome runCall(Service &service, const Minfos::ServiceAccess &credentials, void (Service::*done)(const Response &),
                void (Service::*error)(const KDSoapMessage &), const Request &request, Items items, bool blocking)
{
    // A blocking run leaves done, errors and order at their defaults, which is why calls() checks
    // them only for asynchronous rows.
    Outcome outcome;
    if (blocking) {
        KDSoapMessage fault;
        // SoapCall::call reports a failure through the fault out-parameter; the returned response
        // is only read when that message is not a fault.
        const Response response = Minfos::SoapCall::call(service, credentials, request, &fault);
        // On a fault, items stays -1 even if the response object holds a default result, so a
        // failed blocking call and a failed asynchronous call compare the same way.
        outcome.items = fault.isFault() ? -1 : items(response);
        outcome.fault = fault.isFault() ? fault.faultAsString() : QString();
        return outcome;
    }
    // Every connection uses service as its context, so it is dropped when the caller's service
    // object goes out of scope right after runCall returns; the lambdas capture outcome by
    // reference and only run while runCall is still waiting below.
    QObject::connect(&service, done, &service, [&](const Response &response) {
        ++outcome.done;
        outcome.order << QStringLiteral("done");
        outcome.items = items(response);
    });
    QObject::connect(&service, error, &service, [&](const KDSoapMessage &fault) {
        ++outcome.errors;
        outcome.order << QStringLiteral("error");
        outcome.fault = fault.faultAsString();
    });
    // soapError is the generic per-client signal carrying the method name, e.g. "getScripts",
    // recorded as "soapError:getScripts" next to the operation's own error signal.
    QObject::connect(&service, &Service::soapError, &service, [&](const QString &method, const KDSoapMessage &) {
        outcome.order << QStringLiteral("soapError:") + method;
    });
    Minfos::SoapCall::send(service, credentials, request);
    // Waits in 20 ms steps until the first ending appears, giving up after 15 s; a call that never
    // ends leaves order empty and fails the comparisons in calls().
    QDeadlineTimer deadline(15000);
    while (outcome.order.isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    // This fixed extra wait is what makes a second ending visible: a duplicate done or error
    // arriving within 500 ms raises the counts above 1.
    QTest::qWait(500);
    return outcome;
}

// Sets the end point and the user/secret authentication on the generated client, then builds the
// access passed to SoapCall. A timeout of 0 or less falls back to 10 s; the data rows pass 0 for
// that default, 1 for the silent server and 5 for the delayed answers.
template <class Service>
Minfos::ServiceAccess prepare(Service &service, const QString &endPoint, const QString &secret, int timeoutSeconds)
{
    configure(service, endPoint, authentication(QLatin1String(user), secret));
    return access(secret, timeoutSeconds > 0 ? timeoutSeconds : 10);
}

// The sent operations under test: each answers with two items.
struct Operation
{
    QString service;
    QString wireName;
    // Client method name expected in the soapError signal.
    QString method;
    MinfosRule (*answer)();
    // Creates a fresh client for every run, so no state of one row's client reaches the next.
    Outcome (*run)(const QString &endPoint, const QString &secret, int timeoutSeconds, bool blocking);
};

// Codes 7 and 9 match the request getScriptsFor({7, 9}) sent by getScriptsCall; only the count of
// 2 is checked.
MinfosRule twoScripts()
{
    MinfosServer::Script::Q1__Script first;
    first.setCode(7);
    MinfosServer::Script::Q1__Script second;
    second.setCode(9);
    MinfosServer::Script::Q1__ArrayOfScript array;
    array.setScript({first, second});
    MinfosServer::Script::TNS__GetScriptsResponse response;
    response.setGetScriptsResult(array);
    return MinfosRule::answerWith(response);
}

// Codes 5511 and 12 match the request getCustomersFor({5511, 12}); the test counts the customers
// and does not read them.
MinfosRule twoCustomers()
{
    MinfosServer::Customer::Q1__Customer first;
    first.setCode(5511);
    MinfosServer::Customer::Q1__Customer second;
    second.setCode(12);
    MinfosServer::Customer::Q1__ArrayOfCustomer array;
    array.setCustomer({first, second});
    MinfosServer::Customer::TNS__GetCustomersResponse response;
    response.setGetCustomersResult(array);
    return MinfosRule::answerWith(response);
}

// Two default-constructed records: the record list, not its contents, is what the item count
// reads.
MinfosRule twoRecords()
{
    QList<QSharedPointer<MinfosServer::Legacy::Q1__Record>> list;
    list.append(QSharedPointer<MinfosServer::Legacy::Q1__Record>::create());
    list.append(QSharedPointer<MinfosServer::Legacy::Q1__Record>::create());
    MinfosServer::Legacy::Q1__ArrayOfRecord records;
    records.setRecord(list);
    MinfosServer::Legacy::Q1__FindRecordsResult result;
    result.setRecords(records);
    MinfosServer::Legacy::TNS__LegacyFindRecordsResponse response;
    response.setLegacyFindRecordsResult(result);
    return MinfosRule::answerWith(response);
}

const Operation getScriptsCall{
    QStringLiteral("Script"), QStringLiteral("GetScripts"), QStringLiteral("getScripts"), twoScripts,
    [](const QString &endPoint, const QString &secret, int timeoutSeconds, bool blocking) {
        Script::ScriptService service;
        const Minfos::ServiceAccess credentials = prepare(service, endPoint, secret, timeoutSeconds);
        return runCall(service, credentials, &Script::ScriptService::getScriptsDone, &Script::ScriptService::getScriptsError,
                       getScriptsFor({7, 9}), [](const Script::TNS__GetScriptsResponse &r) {
                           // Returns -1 when the response has no result element at all, so an
                           // answer without a result is not mistaken for an answer with zero
                           // scripts.
                           return r.hasValueForGetScriptsResult() ? r.getScriptsResult().script().size() : -1;
                       }, blocking);
    }};

const Operation getCustomersCall{
    QStringLiteral("Customer"), QStringLiteral("GetCustomers"), QStringLiteral("getCustomers"), twoCustomers,
    [](const QString &endPoint, const QString &secret, int timeoutSeconds, bool blocking) {
        Customer::CustomerService service;
        const Minfos::ServiceAccess credentials = prepare(service, endPoint, secret, timeoutSeconds);
        return runCall(service, credentials, &Customer::CustomerService::getCustomersDone,
                       &Customer::CustomerService::getCustomersError, getCustomersFor({5511, 12}),
                       [](const Customer::TNS__GetCustomersResponse &r) {
                           return r.hasValueForGetCustomersResult() ? r.getCustomersResult().customer().size() : -1;
                       }, blocking);
    }};

const Operation legacyFindRecordsCall{
    QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), QStringLiteral("legacyFindRecords"), twoRecords,
    [](const QString &endPoint, const QString &secret, int timeoutSeconds, bool blocking) {
        Legacy::LegacyDataAccessService service;
        const Minfos::ServiceAccess credentials = prepare(service, endPoint, secret, timeoutSeconds);
        return runCall(service, credentials, &Legacy::LegacyDataAccessService::legacyFindRecordsDone,
                       &Legacy::LegacyDataAccessService::legacyFindRecordsError,
                       legacyFindRecords(QStringLiteral("SUPPLIER"), 1, {{"phcode", "001"}}, {{"phcode", "001"}}, 1),
                       [](const Legacy::TNS__LegacyFindRecordsResponse &r) {
                           return r.hasValueForLegacyFindRecordsResult()
                                      ? r.legacyFindRecordsResult().records().record().size()
                                      : -1;
                       }, blocking);
    }};

// Linear search over the three operations, returning nullptr for any other name; calls() uses the
// pointer without a check, so every data row must name one of the three services.
const Operation *operationOf(const QString &service)
{
    for (const Operation *operation : {&getScriptsCall, &getCustomersCall, &legacyFindRecordsCall}) {
        if (operation->service == service)
            return operation;
    }
    return nullptr;
}

// Lets the system pick a free loopback port, reads it and releases it when probe is destroyed on
// return, so a later connect to that port finds no listener and is refused, as the "a closed port"
// row expects.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();  // closed again when probe goes
}

} // namespace

// Needed so Server and Rule can be QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(Rule)

class TestMinfosSoapCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void calls_data();
    void calls();
    void defaultEndPoints();
    void endPointChangedAfterFirstCall();
    void blockingCallKeepsLastReply();
    void blockingCallsFromPoolThreads();
    void soapVersionBeforeEndPoint();

private:
    MinfosStandIn standIn;
    HttpServer http;
};

void TestMinfosSoapCalls::initTestCase()
{
    QVERIFY(startStandIn(standIn));
    QVERIFY(http.start());
}

void TestMinfosSoapCalls::init()
{
    // Runs before each test function and each data row, so rules, recorded requests and canned
    // HTTP replies never leak from one row into the next.
    standIn.clearRules();
    standIn.clearRequests();
    http.clearReplies();
}

// Builds one row per service and mode: Script gets 11 rows in each of its two modes, Customer 6
// (asynchronous only) and Legacy 6 in each mode, 40 in all. httpBody and httpStatus matter only
// for Server::Http rows.
void TestMinfosSoapCalls::calls_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<Server>("server");
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<QString>("password");
    QTest::addColumn<Rule>("rule");
    QTest::addColumn<QByteArray>("httpBody");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("fault");

    const QString right = QLatin1String(password);
    const QByteArray none;
    const QString ok;
    const QString locked = QStringLiteral("Fault code s:Server: Record is locked");
    const QString refused = QStringLiteral("Fault code 204: Host requires authentication");
    const QString timedOut = QStringLiteral("Fault code 4: Operation timed out");
    // Cutting the envelope to 90 bytes ends the document mid-element, which is why that row
    // expects the parser's "Premature end of document" at column 90.
    const QByteArray truncated = envelope("<GetScriptsResponse xmlns=\"http://tempuri.org/\"><GetScriptsResult>").left(90);
    const QByteArray html("<html><body><h1>Runtime Error</h1></body></html>");
    const QString notAnEnvelope = QStringLiteral("Fault code 2: XML error: [1:6] Invalid SOAP Message, Envelope expected");
    const QString notXml = QStringLiteral("Fault code 4: XML error: [1:8] Premature end of document.");
    for (const QString service : {"Script", "Customer", "Legacy"}) {
        for (const bool blocking : {false, true}) {
            // The agent sends GetCustomers asynchronously only.
            if (service == QLatin1String("Customer") && blocking)
                continue;
            // Names a row "<service> <async|blocking>, <name>", e.g. "Script async, a fault", and
            // fills the service column, so each row below supplies the remaining columns in
            // declaration order.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1 %2, %3")
                                                    .arg(service, blocking ? "blocking" : "async", QLatin1String(name))))
                       << service;
            };
            row("an answer") << Server::StandIn << blocking << right << Rule::Answer << none << 200 << 0 << true << ok;
            row("a fault") << Server::StandIn << blocking << right << Rule::Fault << none << 200 << 0 << false << locked;
            row("wrong credentials") << Server::StandIn << blocking << "wrong" << Rule::Answer << none << 200 << 0
                                     << false << refused;
            row("a silent server and a 1 s time-out")
                << Server::StandIn << blocking << right << Rule::Silence << none << 200 << 1 << false << timedOut;
            row("a body that is not XML") << Server::Http << blocking << right << Rule::Answer << QByteArray("<not-xml")
                                          << 200 << 0 << false << notXml;
            row("HTML with status 500") << Server::Http << blocking << right << Rule::Answer << html << 500 << 0
                                        << false << notAnEnvelope;
            // The delayed, closed-port and malformed-body rows below are run for Script only.
            if (service != QLatin1String("Script"))
                continue;
            // The 300 ms delay stays well inside the 5 s timeout, so the answer must still arrive
            // as a success.
            row("an answer after 300 ms") << Server::StandIn << blocking << right << Rule::AnswerLater << none << 200
                                          << 5 << true << ok;
            row("a fault after 300 ms") << Server::StandIn << blocking << right << Rule::FaultLater << none << 200
                                        << 5 << false << locked;
            row("a closed port") << Server::ClosedPort << blocking << right << Rule::Answer << none << 200 << 0
                                 << false << "Fault code 1: Connection refused";
            row("a text body") << Server::Http << blocking << right << Rule::Answer << QByteArray("Service Unavailable")
                               << 200 << 0 << false << "Fault code 3: XML error: [1:1] Start tag expected.";
            row("a truncated body") << Server::Http << blocking << right << Rule::Answer << truncated << 200 << 0
                                    << false << "Fault code 4: XML error: [1:90] Premature end of document.";
        }
    }
}

void TestMinfosSoapCalls::calls()
{
    QFETCH(QString, service);
    QFETCH(Server, server);
    QFETCH(bool, blocking);
    QFETCH(QString, password);
    QFETCH(Rule, rule);
    QFETCH(QByteArray, httpBody);
    QFETCH(int, httpStatus);
    QFETCH(int, timeoutSeconds);
    QFETCH(bool, done);
    QFETCH(QString, fault);

    const Operation *operation = operationOf(service);
    // One path serves all three targets: the canned HTTP reply, the closed-port URL and the HTTP
    // server's URL all use "/" plus the service path.
    const QString path = QLatin1Char('/') + MinfosSoap::servicePath(service);
    QString endPoint = standIn.endPoint(service);
    if (server == Server::Http) {
        HttpReply reply = soapReply(httpBody, httpStatus);
        // Non-200 rows send HTML with an HTML content type, as a failing web server would, rather
        // than the SOAP reply's own type.
        if (httpStatus != 200)
            reply.contentType = "text/html; charset=utf-8";
        http.setReply("POST", path.toLatin1(), reply);
        endPoint = http.url(path).toString();
    } else if (server == Server::ClosedPort) {
        endPoint = QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) + path;
    }
    const MinfosRule fault300 = MinfosRule::fault(QStringLiteral("s:Server"), QStringLiteral("Record is locked"));
    const QMap<Rule, MinfosRule> rules = {
        {Rule::Answer, operation->answer()},
        {Rule::AnswerLater, operation->answer().after(300)},
        {Rule::Fault, fault300},
        {Rule::FaultLater, MinfosRule(fault300).after(300)},
        {Rule::Silence, MinfosRule::silence()},
    };
    // Replaces any earlier rule for this service and operation, unlike addRule, which stacks rules
    // as in blockingCallKeepsLastReply.
    standIn.setRule(service, operation->wireName, rules.value(rule));

    const Outcome outcome = operation->run(endPoint, password, timeoutSeconds, blocking);

    if (!blocking) {
        // An asynchronous call must end exactly once, by either done or error, never both and
        // never twice.
        QCOMPARE(outcome.done + outcome.errors, 1);
        // A failure must show as the operation's error signal followed by soapError for the same
        // method, e.g. ["error", "soapError:legacyFindRecords"].
        const QStringList ending = done ? QStringList{QStringLiteral("done")}
                                        : QStringList{QStringLiteral("error"), "soapError:" + operation->method};
        QCOMPARE(outcome.order, ending);
    }
    // A success must carry the two items from the operation's answer rule; every failing row
    // expects -1 in both modes.
    QCOMPARE(outcome.items, done ? 2 : -1);
    QCOMPARE(outcome.fault, fault);
}

// The compiled-in end points all sit on localhost:4434 under "<Name>/<Name>Service", except the
// legacy client, whose path is LegacyDataAccess while this file keys it as "Legacy".
void TestMinfosSoapCalls::defaultEndPoints()
{
    Script::ScriptService script;
    Pharmacist::PharmacistService pharmacist;
    Prescriber::PrescriberService prescriber;
    Product::ProductService product;
    QCOMPARE(script.clientInterface()->endPoint(), QStringLiteral("http://localhost:4434/Script/ScriptService"));
    QCOMPARE(pharmacist.clientInterface()->endPoint(),
             QStringLiteral("http://localhost:4434/Pharmacist/PharmacistService"));
    QCOMPARE(prescriber.clientInterface()->endPoint(),
             QStringLiteral("http://localhost:4434/Prescriber/PrescriberService"));
    QCOMPARE(product.clientInterface()->endPoint(), QStringLiteral("http://localhost:4434/Product/ProductService"));
    Customer::CustomerService customer;
    Legacy::LegacyDataAccessService legacy;
    QCOMPARE(customer.clientInterface()->endPoint(), QStringLiteral("http://localhost:4434/Customer/CustomerService"));
    QCOMPARE(legacy.clientInterface()->endPoint(),
             QStringLiteral("http://localhost:4434/LegacyDataAccess/LegacyDataAccessService"));
    QCOMPARE(script.clientInterface()->soapVersion(), KDSoapClientInterface::SOAP1_1);
    QCOMPARE(script.clientInterface()->style(), KDSoapClientInterface::DocumentStyle);
}

void TestMinfosSoapCalls::endPointChangedAfterFirstCall()
{
    http.setReply("POST", "/Script/ScriptService",
                  soapReply(envelope("<GetScriptsResponse xmlns=\"http://tempuri.org/\"><GetScriptsResult/>"
                                     "</GetScriptsResponse>")));
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), twoScripts());
    Script::ScriptService service;
    configure(service, http.url(QStringLiteral("/Script/ScriptService")).toString());
    // Clears the HTTP server's record so the request count starts at zero before the first
    // getScripts.
    http.clearRequests();
    QCOMPARE(service.getScripts(getScriptsFor({1})).getScriptsResult().script().size(), 0);
    QCOMPARE(http.requestCount(), 1);

    service.setEndPoint(standIn.endPoint(QStringLiteral("Script")));
    QCOMPARE(service.getScripts(getScriptsFor({1})).getScriptsResult().script().size(), 2);
    // The count staying at 1 shows the second call went only to the new end point and not also to
    // the first.
    QCOMPARE(http.requestCount(), 1);
    QCOMPARE(standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")).size(), 1);
}

void TestMinfosSoapCalls::blockingCallKeepsLastReply()
{
    Legacy::LegacyDataAccessService service;
    configure(service, standIn.endPoint(QStringLiteral("Legacy")));
    // addRule stacks rules: the fault applies to the first call only (onCall(1)), and the
    // two-record answer is then used for the next call.
    standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                    MinfosRule::fault("s:Client", "Unknown table").onCall(1));
    standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), twoRecords());
    const auto request = legacyFindRecords(QStringLiteral("SUPPLIER"), 1, {}, {}, 1);
    const Legacy::TNS__LegacyFindRecordsResponse failed = service.legacyFindRecords(request);
    // The failed call still returns a response object: it has no result, and reading through it
    // gives an empty record list rather than stale data.
    QVERIFY(!failed.hasValueForLegacyFindRecordsResult());
    QVERIFY(failed.legacyFindRecordsResult().records().record().isEmpty());
    QCOMPARE(service.lastError(), QStringLiteral("Fault code s:Client: Unknown table"));
    // lastFaultCode holds just the code, while lastError holds the whole "Fault code <code>:
    // <text>" string.
    QCOMPARE(service.lastFaultCode(), QStringLiteral("s:Client"));
    // The next call answers; the fault is gone with the reply it was.
    QCOMPARE(service.legacyFindRecords(request).legacyFindRecordsResult().records().record().size(), 2);
    QVERIFY(service.lastError().isEmpty());
}

void TestMinfosSoapCalls::blockingCallsFromPoolThreads()
{
    // Both answers are delayed by 200 ms, so the two blocking calls are in flight at the same time
    // on different pool threads.
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), twoScripts().after(200));
    standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), twoRecords().after(200));
    // Starting at -1 makes a call that never assigned its count fail the comparisons below as -1
    // rather than 0.
    QAtomicInt scripts = -1;
    QAtomicInt records = -1;
    const QString scriptEndPoint = standIn.endPoint(QStringLiteral("Script"));
    const QString legacyEndPoint = standIn.endPoint(QStringLiteral("Legacy"));
    // Each task builds its own client inside its thread; end points are captured by value, the
    // counters by reference, which stays valid because waitForDone below blocks until both tasks
    // finish.
    QThreadPool::globalInstance()->start([&scripts, scriptEndPoint] {
        Script::ScriptService service;
        configure(service, scriptEndPoint);
        scripts = Minfos::SoapCall::call(service, access(), getScriptsFor({7, 9})).getScriptsResult().script().size();
    });
    QThreadPool::globalInstance()->start([&records, legacyEndPoint] {
        Legacy::LegacyDataAccessService service;
        configure(service, legacyEndPoint);
        records = Minfos::SoapCall::call(service, access(),
                                         legacyFindRecords(QStringLiteral("SUPPLIER"), 1, {}, {}, 1))
                      .legacyFindRecordsResult()
                      .records()
                      .record()
                      .size();
    });
    // Waits up to 15 s for both tasks; the counters are only read after this returns true.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(15000));
    QCOMPARE(int(scripts), 2);
    QCOMPARE(int(records), 2);
}

void TestMinfosSoapCalls::soapVersionBeforeEndPoint()
{
    standIn.setRule(QStringLiteral("Customer"), QStringLiteral("GetCustomers"), twoCustomers());
    Customer::CustomerService service;
    // Builds the client interface on the compiled-in end point...
    service.setSoapVersion(KDSoapClientInterface::SOAP1_1);
    // Setting the SOAP version first builds the client interface on the compiled-in end point, as
    // this comparison shows.
    QCOMPARE(service.clientInterface()->endPoint(), QStringLiteral("http://localhost:4434/Customer/CustomerService"));
    // ...which the later end point replaces.
    service.setEndPoint(standIn.endPoint(QStringLiteral("Customer")));
    // The authentication is set on the interface after setEndPoint, so it applies to the interface
    // the call will use.
    service.clientInterface()->setAuthentication(authentication());
    // Sends GetCustomers with asyncGetCustomers and waits for getCustomersDone; the result is
    // checked for a value before its customers are read.
    const auto response = await(service, &Customer::CustomerService::asyncGetCustomers,
                                &Customer::CustomerService::getCustomersDone, getCustomersFor({5511}));
    QVERIFY(response);
    QCOMPARE(response->getCustomersResult().customer().size(), 2);
    QCOMPARE(standIn.requests(QStringLiteral("Customer"), QStringLiteral("GetCustomers")).size(), 1);
}

TAVRIN_TEST_CORE_MAIN(TestMinfosSoapCalls)
#include "test_minfos_soap_calls.moc"
