// Asynchronous and blocking calls of the generated Minfos clients against
// the loopback stand-in (KDSoapServer) and, for the bodies no SOAP server
// sends, the loopback HTTP server: how each way a call can end reaches the
// caller, and that an asynchronous call ends exactly once.
#include "minfossoaptesting.h"

#include "soap/minfossoap.h"

#include "standin_ScriptService.h"
#include "testenvironment.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QThreadPool>
#include <QTest>

using namespace MinfosSoapTesting;

namespace {

enum class Server { StandIn, Http, ClosedPort };

// What one call produced.
struct Outcome
{
    int done = 0;
    int errors = 0;
    QStringList order;          // "done", "error", "soapError:<method>"
    bool hasResult = false;
    int scripts = 0;
    QString fault;              // faultAsString of the error (async) or lastError (blocking)
};

MinfosServer::Script::TNS__GetScriptsResponse twoScripts()
{
    MinfosServer::Script::Q1__Script first;
    first.setCode(7);
    MinfosServer::Script::Q1__Script second;
    second.setCode(9);
    MinfosServer::Script::Q1__ArrayOfScript array;
    array.setScript({first, second});
    MinfosServer::Script::TNS__GetScriptsResponse response;
    response.setGetScriptsResult(array);
    return response;
}

// Runs one call; an asynchronous one is watched for another half second
// after its first ending, so that a second ending would show.
Outcome run(Script::ScriptService &service, bool blocking)
{
    Outcome outcome;
    const Script::TNS__GetScripts wrapper = getScriptsFor({7, 9});
    if (blocking) {
        const Script::TNS__GetScriptsResponse response = service.getScripts(wrapper);
        outcome.hasResult = response.hasValueForGetScriptsResult();
        outcome.scripts = response.getScriptsResult().script().size();
        outcome.fault = service.lastError();
        return outcome;
    }
    QObject::connect(&service, &Script::ScriptService::getScriptsDone, &service,
                     [&](const Script::TNS__GetScriptsResponse &response) {
                         ++outcome.done;
                         outcome.order << QStringLiteral("done");
                         outcome.hasResult = response.hasValueForGetScriptsResult();
                         outcome.scripts = response.getScriptsResult().script().size();
                     });
    QObject::connect(&service, &Script::ScriptService::getScriptsError, &service, [&](const KDSoapMessage &fault) {
        ++outcome.errors;
        outcome.order << QStringLiteral("error");
        outcome.fault = fault.faultAsString();
    });
    QObject::connect(&service, &Script::ScriptService::soapError, &service,
                     [&](const QString &method, const KDSoapMessage &) {
                         outcome.order << QStringLiteral("soapError:") + method;
                     });
    service.asyncGetScripts(wrapper);
    QDeadlineTimer deadline(15000);
    while (outcome.order.isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    QTest::qWait(500);
    return outcome;
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();  // closed again when probe goes
}

} // namespace

Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(MinfosRule)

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
    void blockingCallFromPoolThread();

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
    standIn.clearRules();
    standIn.clearRequests();
    http.clearReplies();
}

void TestMinfosSoapCalls::calls_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<bool>("blocking");
    QTest::addColumn<QString>("password");
    QTest::addColumn<MinfosRule>("rule");
    QTest::addColumn<QByteArray>("httpBody");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("fault");

    const QString right = QLatin1String(password);
    const QByteArray none;
    const QString ok;
    const MinfosRule answer = MinfosRule::answerWith(twoScripts());
    const QByteArray truncated = envelope("<GetScriptsResponse xmlns=\"http://tempuri.org/\"><GetScriptsResult>").left(90);
    for (const bool blocking : {false, true}) {
        const char *mode = blocking ? "blocking" : "async";
        const auto row = [mode](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(mode))));
        };
        row("an answer") << Server::StandIn << blocking << right << answer << none << 200 << 0 << true << ok;
        row("an answer after 300 ms") << Server::StandIn << blocking << right << MinfosRule(answer).after(300) << none
                                      << 200 << 5000 << true << ok;
        row("a fault") << Server::StandIn << blocking << right << MinfosRule::fault("s:Server", "Script 7 is locked")
                       << none << 200 << 0 << false << "Fault code s:Server: Script 7 is locked";
        row("a fault after 300 ms") << Server::StandIn << blocking << right
                                    << MinfosRule::fault("s:Server", "Script 7 is locked").after(300) << none << 200
                                    << 5000 << false << "Fault code s:Server: Script 7 is locked";
        row("wrong credentials") << Server::StandIn << blocking << "wrong" << answer << none << 200 << 0 << false
                                 << "Fault code 204: Host requires authentication";
        row("a closed port") << Server::ClosedPort << blocking << right << answer << none << 200 << 0 << false
                             << "Fault code 1: Connection refused";
        row("a silent server and setTimeout(500)") << Server::StandIn << blocking << right << MinfosRule::silence()
                                                   << none << 200 << 500 << false
                                                   << "Fault code 4: Operation timed out";
        row("a text body") << Server::Http << blocking << right << answer << QByteArray("Service Unavailable")
                           << 200 << 0 << false << "Fault code 3: XML error: [1:1] Start tag expected.";
        row("a body that is not XML") << Server::Http << blocking << right << answer << QByteArray("<not-xml")
                                      << 200 << 0 << false << "Fault code 4: XML error: [1:8] Premature end of document.";
        row("a truncated body") << Server::Http << blocking << right << answer << truncated << 200 << 0 << false
                                << "Fault code 4: XML error: [1:90] Premature end of document.";
        row("HTML with status 500") << Server::Http << blocking << right << answer
                                    << QByteArray("<html><body><h1>Runtime Error</h1></body></html>") << 500 << 0
                                    << false << "Fault code 2: XML error: [1:6] Invalid SOAP Message, Envelope expected";
    }
}

void TestMinfosSoapCalls::calls()
{
    QFETCH(Server, server);
    QFETCH(bool, blocking);
    QFETCH(QString, password);
    QFETCH(MinfosRule, rule);
    QFETCH(QByteArray, httpBody);
    QFETCH(int, httpStatus);
    QFETCH(int, timeoutMs);
    QFETCH(bool, done);
    QFETCH(QString, fault);

    QString endPoint = standIn.endPoint(QStringLiteral("Script"));
    if (server == Server::Http) {
        HttpReply reply = soapReply(httpBody, httpStatus);
        if (httpStatus != 200)
            reply.contentType = "text/html; charset=utf-8";
        http.setReply("POST", "/Script/ScriptService", reply);
        endPoint = http.url(QStringLiteral("/Script/ScriptService")).toString();
    } else if (server == Server::ClosedPort) {
        endPoint = QStringLiteral("http://127.0.0.1:%1/Script/ScriptService").arg(closedPort());
    }
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), rule);

    Script::ScriptService service;
    configure(service, endPoint, authentication(QLatin1String(user), password));
    if (timeoutMs > 0)
        service.clientInterface()->setTimeout(timeoutMs);
    const Outcome outcome = run(service, blocking);

    if (!blocking) {
        QCOMPARE(outcome.done + outcome.errors, 1);
        const QStringList ending = done ? QStringList{QStringLiteral("done")}
                                        : QStringList{QStringLiteral("error"), QStringLiteral("soapError:getScripts")};
        QCOMPARE(outcome.order, ending);
    }
    QCOMPARE(outcome.hasResult, done);
    QCOMPARE(outcome.scripts, done ? 2 : 0);
    QCOMPARE(outcome.fault, fault);
}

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
    QCOMPARE(script.clientInterface()->soapVersion(), KDSoapClientInterface::SOAP1_1);
    QCOMPARE(script.clientInterface()->style(), KDSoapClientInterface::DocumentStyle);
}

void TestMinfosSoapCalls::endPointChangedAfterFirstCall()
{
    http.setReply("POST", "/Script/ScriptService",
                  soapReply(envelope("<GetScriptsResponse xmlns=\"http://tempuri.org/\"><GetScriptsResult/>"
                                     "</GetScriptsResponse>")));
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::answerWith(twoScripts()));
    Script::ScriptService service;
    configure(service, http.url(QStringLiteral("/Script/ScriptService")).toString());
    http.clearRequests();
    QCOMPARE(service.getScripts(getScriptsFor({1})).getScriptsResult().script().size(), 0);
    QCOMPARE(http.requestCount(), 1);

    service.setEndPoint(standIn.endPoint(QStringLiteral("Script")));
    QCOMPARE(service.getScripts(getScriptsFor({1})).getScriptsResult().script().size(), 2);
    QCOMPARE(http.requestCount(), 1);
    QCOMPARE(standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")).size(), 1);
}

void TestMinfosSoapCalls::blockingCallKeepsLastReply()
{
    Script::ScriptService service;
    configure(service, standIn.endPoint(QStringLiteral("Script")));
    standIn.addRule(QStringLiteral("Script"), QStringLiteral("GetScripts"),
                    MinfosRule::fault("s:Client", "Unknown script").onCall(1));
    standIn.addRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::answerWith(twoScripts()));
    QVERIFY(!service.getScripts(getScriptsFor({1})).hasValueForGetScriptsResult());
    QCOMPARE(service.lastError(), QStringLiteral("Fault code s:Client: Unknown script"));
    QCOMPARE(service.lastFaultCode(), QStringLiteral("s:Client"));
    // The next call answers; the fault is gone with the reply it was.
    QVERIFY(service.getScripts(getScriptsFor({1})).hasValueForGetScriptsResult());
    QVERIFY(service.lastError().isEmpty());
}

void TestMinfosSoapCalls::blockingCallFromPoolThread()
{
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::answerWith(twoScripts()));
    QAtomicInt scripts = -1;
    const QString endPoint = standIn.endPoint(QStringLiteral("Script"));
    QThreadPool::globalInstance()->start([&scripts, endPoint] {
        Script::ScriptService service;
        configure(service, endPoint);
        scripts = service.getScripts(getScriptsFor({7, 9})).getScriptsResult().script().size();
    });
    QVERIFY(QThreadPool::globalInstance()->waitForDone(15000));
    QCOMPARE(int(scripts), 2);
}

TAVRIN_TEST_CORE_MAIN(TestMinfosSoapCalls)
#include "test_minfos_soap_calls.moc"
