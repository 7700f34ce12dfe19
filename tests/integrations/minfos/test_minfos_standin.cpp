// The loopback Minfos stand-in itself: where it listens, what it logs of a
// request, how its per-call rules apply, and how it treats logins and
// unknown paths.
#include "minfossoaptesting.h"

#include "soap/minfossoap.h"

#include "standin_ProductService.h"
#include "standin_ScriptService.h"
#include "testenvironment.h"

#include <QRandomGenerator>
#include <QTest>

using namespace MinfosSoapTesting;

namespace {

// A canned answer holding one script with the given code, so a test can tell from the code which
// rule or server answered.
MinfosServer::Script::TNS__GetScriptsResponse oneScript(int code)
{
    MinfosServer::Script::Q1__Script script;
    script.setCode(code);
    MinfosServer::Script::Q1__ArrayOfScript array;
    array.setScript({script});
    MinfosServer::Script::TNS__GetScriptsResponse response;
    response.setGetScriptsResult(array);
    return response;
}

} // namespace

class TestMinfosStandIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fixedPortOnLoopbackAddress();
    void logsDecodedArguments();
    void rulesApplyToTheirCalls();
    void refusesWrongCredentials();
    void unknownPathIsAFault();
    void survivesAClientThatGaveUp();

private:
    // Started once in initTestCase and shared by every slot; init resets it before each one.
    MinfosStandIn standIn;
};

void TestMinfosStandIn::initTestCase()
{
    QVERIFY(startStandIn(standIn));
}

// Runs before every slot, so each test sees only its own rules and logged requests and can assert
// exact counts.
void TestMinfosStandIn::init()
{
    standIn.clearRules();
    standIn.clearRequests();
}

void TestMinfosStandIn::fixedPortOnLoopbackAddress()
{
    // The dialog's fixed port: any 127.0.0.x will do, so pick one that is free.
    MinfosStandIn fixed;
    fixed.setCredentials(QLatin1String(user), QLatin1String(password));
    bool started = false;
    for (int attempt = 0; attempt < 20 && !started; ++attempt) {
        // bounded(2, 255) draws a last octet from 2 to 254; up to 20 tries are made, since the
        // fixed port may already be taken on one address.
        const QHostAddress address(QStringLiteral("127.0.0.%1").arg(QRandomGenerator::global()->bounded(2, 255)));
        started = fixed.start(address, 4434);
    }
    QVERIFY2(started, qPrintable(fixed.errorText()));
    QCOMPARE(fixed.port(), quint16(4434));
    QVERIFY(fixed.baseUrl().startsWith(QLatin1String("http://127.0.0.")));
    QVERIFY(fixed.baseUrl().endsWith(QLatin1String(":4434")));
    fixed.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::answerWith(oneScript(5)));

    Script::ScriptService service;
    configure(service, fixed.baseUrl() + QStringLiteral("/Script/ScriptService"));
    // Code 5 can only come from this instance's rule, which proves the call reached the fixed-port
    // server.
    QCOMPARE(service.getScripts(getScriptsFor({5})).getScriptsResult().script().value(0).code(), 5);
}

void TestMinfosStandIn::logsDecodedArguments()
{
    Script::ScriptService script;
    configure(script, standIn.endPoint(QStringLiteral("Script")));
    script.getScripts(getScriptsFor({7, 9}));
    // A wrapper whose request is never set, logged below with request false and nothing else.
    script.getScripts(Script::TNS__GetScripts());

    Product::ProductService product;
    configure(product, standIn.endPoint(QStringLiteral("Product")));
    Product::ArrayOfint mnpns;
    mnpns.setInt({123456});
    Product::Q1__GetProductsByMnpnsRequest request;
    request.setMnpns(mnpns);
    // IncludeOnlyStockedItems is set while IncludeFormAttributes is not, so the log must show the
    // first and omit the second.
    request.setIncludeOnlyStockedItems(true);
    Product::TNS__GetProductsByMnpns wrapper;
    wrapper.setRequest(request);
    product.getProductsByMnpns(wrapper);

    const QList<MinfosRequest> requests = standIn.requests();
    // One entry per call, in call order, across both services.
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests[0].service, QStringLiteral("Script"));
    QCOMPARE(requests[0].operation, QStringLiteral("GetScripts"));
    QCOMPARE(requests[0].path, QStringLiteral("/Script/ScriptService"));
    QCOMPARE(requests[0].soapAction, QByteArray("http://tempuri.org/IScriptService/GetScripts"));
    QCOMPARE(requests[0].user, QLatin1String(user));
    // Call numbers count this operation's calls in order: 1 here, 2 for the next GetScripts.
    QCOMPARE(requests[0].call, 1);
    // Arguments hold a request flag for whether the request element was present, plus each field
    // that was set, lists as variant lists.
    QCOMPARE(requests[0].arguments,
             QVariantMap({{"request", true}, {"ScriptCodes", QVariantList{7, 9}}}));
    // as<> decodes the same request into the server-side type, so typed fields can be checked too.
    QCOMPARE(requests[0].as<MinfosServer::Script::TNS__GetScripts>().request().scriptCodes().int_(),
             QList<int>({7, 9}));
    QCOMPARE(requests[1].call, 2);
    QCOMPARE(requests[1].arguments, QVariantMap({{"request", false}}));
    QCOMPARE(requests[2].operation, QStringLiteral("GetProductsByMnpns"));
    QCOMPARE(requests[2].arguments,
             QVariantMap({{"request", true}, {"IncludeOnlyStockedItems", true}, {"Mnpns", QVariantList{123456}}}));
}

void TestMinfosStandIn::rulesApplyToTheirCalls()
{
    // A fault limited to the second call.
    standIn.addRule(QStringLiteral("Script"), QStringLiteral("GetScripts"),
                    MinfosRule::fault(QStringLiteral("s:Server"), QStringLiteral("second call")).onCall(2));
    // Has no call limit, so it answers any call that no earlier rule claims.
    standIn.addRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::answerWith(oneScript(1)));
    // Limited to the third call, yet the call below shows it never fires.
    standIn.addRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::omitResult().onCall(3));

    Script::ScriptService service;
    configure(service, standIn.endPoint(QStringLiteral("Script")));
    // First call: the fault rule skips it and the answer rule returns one script.
    QCOMPARE(service.getScripts(getScriptsFor({1})).getScriptsResult().script().size(), 1);
    QVERIFY(!service.getScripts(getScriptsFor({1})).hasValueForGetScriptsResult());
    // The client reports the fault as its code and string joined in this fixed text.
    QCOMPARE(service.lastError(), QStringLiteral("Fault code s:Server: second call"));
    // The answer rule comes first and takes every call but the second.
    QCOMPARE(service.getScripts(getScriptsFor({1})).getScriptsResult().script().size(), 1);

    // setRule replaces every GetScripts rule, so omitResult now answers all calls.
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::omitResult());
    const Script::TNS__GetScriptsResponse omitted = service.getScripts(getScriptsFor({1}));
    // An omitted result is not an error: lastError stays empty while the result has no value.
    QVERIFY(service.lastError().isEmpty());
    QVERIFY(!omitted.hasValueForGetScriptsResult());
}

void TestMinfosStandIn::refusesWrongCredentials()
{
    const int challenges = standIn.challengesSent();
    Script::ScriptService service;
    // Right user, wrong password.
    configure(service, standIn.endPoint(QStringLiteral("Script")), authentication(QLatin1String(user), "nope"));
    QVERIFY(!service.getScripts(getScriptsFor({1})).hasValueForGetScriptsResult());
    QCOMPARE(service.lastError(), QStringLiteral("Fault code 204: Host requires authentication"));
    // A refused login is never logged as a request, only counted.
    QCOMPARE(standIn.requestCount(), 0);
    QVERIFY(standIn.refusedLogins() >= 1);
    QVERIFY(standIn.challengesSent() > challenges);
}

void TestMinfosStandIn::unknownPathIsAFault()
{
    Script::ScriptService service;
    // The path has an extra letter, so no service matches it.
    configure(service, standIn.baseUrl() + QStringLiteral("/Scripts/ScriptService"));
    QVERIFY(!service.getScripts(getScriptsFor({1})).hasValueForGetScriptsResult());
    QCOMPARE(service.lastError(), QStringLiteral("Fault code Client: No Minfos service at \"/Scripts/ScriptService\""));
    QCOMPARE(standIn.requestCount(), 0);
}

void TestMinfosStandIn::survivesAClientThatGaveUp()
{
    // The first call is answered only after 800 ms, well past the client's 200 ms timeout below;
    // later calls fall through to the immediate answer.
    standIn.addRule(QStringLiteral("Script"), QStringLiteral("GetScripts"),
                    MinfosRule::answerWith(oneScript(1)).after(800).onCall(1));
    standIn.addRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::answerWith(oneScript(2)));
    {
        Script::ScriptService impatient;
        configure(impatient, standIn.endPoint(QStringLiteral("Script")));
        // The timeout is set on the client interface, so only this client gives up early.
        impatient.clientInterface()->setTimeout(200);
        QVERIFY(!impatient.getScripts(getScriptsFor({1})).hasValueForGetScriptsResult());
        // The scope ends here, destroying the client before the delayed answer is ready.
        QCOMPARE(impatient.lastError(), QStringLiteral("Fault code 4: Operation timed out"));
    }
    QTest::qWait(1000);     // the late answer finds its connection gone
    Script::ScriptService service;
    configure(service, standIn.endPoint(QStringLiteral("Script")));
    QCOMPARE(service.getScripts(getScriptsFor({1})).getScriptsResult().script().value(0).code(), 2);
}

// Supplies main for this test object.
TAVRIN_TEST_CORE_MAIN(TestMinfosStandIn)
#include "test_minfos_standin.moc"
