/*
 * Exercises the generated API frame through TVXC_AuthenticationApi against the loopback HttpServer
 * held by StandIn. initTestCase starts the server and log capture once. init then waits for the
 * shared request queue to settle, clears scripted replies and recorded requests, and empties the
 * log. Each test therefore scripts its own replies with setReply, drives one api object and reads
 * cloud.requests() from an empty start. Meta-object checks pin the method order of the class.
 */
#include "cloudapi/authenticationapi.h"
#include "cloudtesting.h"
#include "httpserver.h"
#include "log/logger.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <QMetaMethod>
#include <QtTest>

using namespace TavrinEXCloud;
using namespace CloudTesting;

// The frame every generated cloud API class shares, on the authentication
// class: server configurations, headers, the three operations it sends,
// their signals and the end of an object's requests.
class TestCloudApiFrame : public QObject
{
    Q_OBJECT

    StandIn standIn;
    // These are aliases into standIn, declared after it so they bind to a constructed member. log
    // is a reference to the pointer, so it sees the LogCapture that start() creates.
    HttpServer &cloud = standIn.cloud;
    LogCapture *&log = standIn.log;

private slots:
    void initTestCase()
    {
        // Installs the logger's message handler before any test, which debugLines in
        // tokenAvailableWithoutOauth relies on; the capture is parented to the test object.
        QVERIFY(standIn.start(this));
    }

    void init()
    {
        // Fails the test if an earlier one left the queue busy past the 30-second default; the
        // default login reply is scripted again here.
        QVERIFY(standIn.reset());
    }

    void serverConfigurations()
    {
        // No operation is sent here, so the address only feeds serverUrl.
        TVXC_AuthenticationApi api("https://cloud.example.invalid", 1000);
        // Eight operations in alphabetical order; this order fixes the signal indices checked in
        // signalOrder.
        QCOMPARE(api.operationIds(),
                 (QStringList{"login", "logout", "postCheckAuth", "postEnterpriseLogin", "postHasDataAnalytics",
                              "postRegisterLogin", "postSignup", "refresh"}));
        for (const QString &id : api.operationIds())
            QCOMPARE(api.serverUrl(id), QString("https://cloud.example.invalid"));
        QCOMPARE(QString(ApiFrame::serverDescription), QString("TavrinEXCloud Rest API"));
    }

    // Samples the block boundaries. With eight operations, each of the four signal blocks spans
    // eight indices: plain 0–7, Full 8–15, E 16–23 and EFull 24–31. So refresh, operation 7, has
    // its EFull at 24 + 7 = 31, and the class-wide signals and the slot follow at 32–34.
    void signalOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("0") << 0 << QByteArray("loginSignal(TavrinEXCloud::TVXC_LoginResponse)");
        QTest::newRow("1") << 1 << QByteArray("logoutSignal(QString)");
        QTest::newRow("2") << 2 << QByteArray("postCheckAuthSignal(int)");
        QTest::newRow("4") << 4 << QByteArray("postHasDataAnalyticsSignal(bool)");
        QTest::newRow("7") << 7 << QByteArray("refreshSignal(TavrinEXCloud::TVXC_LoginResponse)");
        QTest::newRow("8") << 8
                           << QByteArray("loginSignalFull(TavrinEXCloud::TVXC_HttpRequestWorker*,"
                                         "TavrinEXCloud::TVXC_LoginResponse)");
        QTest::newRow("16") << 16
                            << QByteArray("loginSignalE(TavrinEXCloud::TVXC_LoginResponse,"
                                          "QNetworkReply::NetworkError,QString)");
        QTest::newRow("24") << 24
                            << QByteArray("loginSignalEFull(TavrinEXCloud::TVXC_HttpRequestWorker*,"
                                          "QNetworkReply::NetworkError,QString)");
        QTest::newRow("31") << 31
                            << QByteArray("refreshSignalEFull(TavrinEXCloud::TVXC_HttpRequestWorker*,"
                                          "QNetworkReply::NetworkError,QString)");
        QTest::newRow("32") << 32 << QByteArray("abortRequestsSignal()");
        QTest::newRow("33") << 33 << QByteArray("allPendingRequestsCompleted()");
        QTest::newRow("34") << 34 << QByteArray("tokenAvailable()");
    }

    void signalOrder()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, signature);
        const QMetaObject &meta = TVXC_AuthenticationApi::staticMetaObject;
        // 35 own methods: 4 × 8 per-operation signals plus three.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), 35);
        const QMetaMethod method = meta.method(meta.methodOffset() + index);
        QCOMPARE(method.methodSignature(), signature);
        // Only the last entry, tokenAvailable, is a slot.
        QCOMPARE(method.methodType(), index == 34 ? QMetaMethod::Slot : QMetaMethod::Signal);
    }

    void loginSignalsAndBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");
        QTest::newRow("token") << QByteArray(R"({"access_token":"abc"})") << "abc";
        // A body that is not JSON still takes the success path, with an empty token and no error
        // signal.
        QTest::newRow("not JSON") << QByteArray("hello") << "";
    }

    void loginSignalsAndBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        cloud.setReply("POST", "/api/login", HttpReply::json(body));
        TVXC_AuthenticationApi api(cloud.baseUrl().toString(), 5000);
        // Set only to show that login, unlike logout below, sends no authorization header.
        api.setBearerToken("never-sent");
        QStringList order;
        // Sentinel that tells a handler that never ran apart from an empty token.
        QString received = "unset";
        connect(&api, &TVXC_AuthenticationApi::loginSignal, this, [&](const TVXC_LoginResponse &r) {
            order << "loginSignal";
            received = r.getAccessToken();
        });
        connect(&api, &TVXC_AuthenticationApi::loginSignalFull, this,
                [&](TVXC_HttpRequestWorker *, const TVXC_LoginResponse &) { order << "loginSignalFull"; });
        connect(&api, &TVXC_AuthenticationApi::loginSignalE, this, [&] { order << "loginSignalE"; });
        connect(&api, &TVXC_AuthenticationApi::allPendingRequestsCompleted, this, [&] { order << "completed"; });
        api.login(loginRequest("n", "p", "k"));
        // QTRY_COMPARE spins the event loop until the list matches. Since loginSignalE would
        // append its name, the exact list also shows it did not fire.
        QTRY_COMPARE(order, (QStringList{"loginSignal", "loginSignalFull", "completed"}));
        QCOMPARE(received, token);
        const HttpRequest sent = cloud.requests().first();
        QVERIFY(!sent.hasHeader("authorization"));
        // Keys come out sorted (key, name, password) rather than in setter order, indented by four
        // spaces and ending in a newline.
        QCOMPARE(sent.body, QByteArray("{\n    \"key\": \"k\",\n    \"name\": \"n\",\n    \"password\": \"p\"\n}\n"));
    }

    void refusedRefreshErrorText()
    {
        // A 401 with a JSON body drives the error path.
        cloud.setReply("POST", "/api/refresh", HttpReply::json(R"({"message":"no"})", 401));
        TVXC_AuthenticationApi api(cloud.baseUrl().toString(), 5000);
        QSignalSpy e(&api, &TVXC_AuthenticationApi::refreshSignalE);
        QSignalSpy eFull(&api, &TVXC_AuthenticationApi::refreshSignalEFull);
        QSignalSpy ok(&api, &TVXC_AuthenticationApi::refreshSignal);
        api.refresh();
        // By the time EFull arrives, the plain E signal has been counted once and the success
        // signal not at all.
        QVERIFY(eFull.wait());
        QCOMPARE(e.count(), 1);
        QCOMPARE(ok.count(), 0);
        const QString text = eFull.first().at(2).toString();
        // The suffix of comma, blank and body is 18 characters, so a size above 20 requires error
        // text in front of it.
        QVERIFY2(text.endsWith(R"(, {"message":"no"})") && text.size() > 20, qPrintable(text));
        QCOMPARE(e.first().at(2).toString(), text);
    }

    void headersAndBearer()
    {
        cloud.setReply("POST", "/api/logout", HttpReply::text("bye"));
        TVXC_AuthenticationApi api(cloud.baseUrl().toString(), 5000);
        // An empty token still yields the Bearer prefix with its blank.
        api.setBearerToken("");
        QCOMPARE(api.apiKeys().value("authorization"), QString("Bearer "));
        api.addHeaders("version", "1.0");
        // A second value for the same header replaces the first; only 1.1 is sent.
        api.addHeaders("version", "1.1");
        QSignalSpy done(&api, &TVXC_AuthenticationApi::logoutSignal);
        api.logout();
        QVERIFY(done.wait());
        QCOMPARE(done.first().first().toString(), QString("bye"));
        const HttpRequest sent = cloud.requests().first();
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer"));   // the blank ends the line
        QCOMPARE(sent.header("version"), QByteArray("1.1"));
        // Logout has no body, yet it is sent with the form content type.
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(sent.body.isEmpty());
    }

    void twoOperationsCompleteOnce()
    {
        cloud.setReply("POST", "/api/refresh", HttpReply::json(R"({"access_token":"x"})"));
        HttpReply slow = HttpReply::text("bye");
        // Delays logout so that refresh replies first while one request is still pending.
        slow.delayMs = 200;
        cloud.setReply("POST", "/api/logout", slow);
        auto *api = new TVXC_AuthenticationApi(cloud.baseUrl().toString(), 5000);
        QPointer<TVXC_AuthenticationApi> guard = api;
        QSignalSpy completed(api, &TVXC_AuthenticationApi::allPendingRequestsCompleted);
        // The object deletes itself on completion, and QTRY_VERIFY spins the loop that runs
        // deleteLater. guard turning null shows the signal came, and two recorded requests show
        // both operations reached the server.
        connect(api, &TVXC_AuthenticationApi::allPendingRequestsCompleted, api, &QObject::deleteLater);
        api->refresh();
        api->logout();
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(completed.count(), 1);
        QCOMPARE(cloud.requestCount(), 2);
    }

    // The path is appended to the address as written; Qt's network layer
    // then sends "//api" as "/api".
    void baseAddressWithSlash()
    {
        cloud.setReply("POST", "/api/refresh", HttpReply::json(R"({"access_token":"x"})"));
        TVXC_AuthenticationApi api(cloud.baseUrl().toString() + "/", 5000);
        // serverUrl keeps the trailing slash exactly as given to the constructor.
        QCOMPARE(api.serverUrl("refresh") + "/api/refresh", cloud.baseUrl().toString() + "//api/refresh");
        QSignalSpy ok(&api, &TVXC_AuthenticationApi::refreshSignal);
        api.refresh();
        QVERIFY(ok.wait());
        QCOMPARE(cloud.requests().first().path, QByteArray("/api/refresh"));
    }

    void tokenAvailableWithoutOauth()
    {
        TVXC_AuthenticationApi api("https://cloud.example.invalid", 1000);
        // Called directly as a slot with no OAuth method set, it logs one debug line. init cleared
        // the log, so exactly that line is found.
        api.tokenAvailable();
        QCOMPARE(debugLines(*log, "No Oauth"), QStringList{"No Oauth method set!"});
    }
};

TAVRIN_TEST_CORE_MAIN(TestCloudApiFrame)
#include "test_cloudapiframe.moc"
