/*
 * Exercises General, the cloud session, against the local HttpServer held by StandIn. It covers
 * the headers and bodies of login, refresh and logout, and which token the session keeps after
 * each kind of reply. It also checks that the request queue settles after timeouts, resets and
 * malformed answers. newSession builds each session through General::create with the server's base
 * URL unless another is given. The login helper waits for either outcome and then for
 * queueSettled. init installs successful default replies for all three endpoints, and individual
 * tests override them.
 */
#include "cloudapi/authenticationapi.h"
#include "cloudtesting.h"
#include "httpserver.h"
#include "log/logger.h"
#include "logcapture.h"
#include "session/api.h"
#include "session/general.h"
#include "testcertificate.h"
#include "testenvironment.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace TavrinEXCloud;
using namespace CloudTesting;

// The cloud session against the loopback stand-in: what its login, refresh
// and logout send, what it keeps of the replies, and that the request queue
// is released whatever the reply.
class TestCloudSession : public QObject
{
    Q_OBJECT

    StandIn standIn;
    HttpServer &cloud = standIn.cloud;
    LogCapture *&log = standIn.log;

    // The one-hour default keeps the session's timer quiet during a test.
    // timerRefreshesUntilLogout passes 150 ms to see timed refreshes, and
    // badRepliesReleaseTheQueue passes 1000 ms so a silent server times out.
    std::shared_ptr<General> newSession(int timeoutMs = 3600000, const QString &base = {})
    {
        return General::create(base.isEmpty() ? cloud.baseUrl().toString() : base, timeoutMs, "1.1", 2);
    }

    // Logs in and waits for the outcome; true when it succeeded.
    static bool login(General &session, const TVXC_LoginRequest &request)
    {
        QSignalSpy ok(&session, &General::authorisationCompletedOK);
        QSignalSpy failed(&session, &General::authorisationCompletedE);
        session.authorise(request);
        // Succeeds only when exactly one OK arrives and the queue settles. A failure reply, or no
        // reply within 10 s, yields false.
        return QTest::qWaitFor([&] { return ok.count() + failed.count() > 0; }, 10000) && ok.count() == 1
               && queueSettled();
    }

    static QByteArray headerOf(const HttpRequest &request, const QByteArray &name)
    {
        // The marker distinguishes a missing header from an empty one.
        return request.hasHeader(name) ? request.header(name) : QByteArray("<none>");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start(this));
    }

    void init()
    {
        QVERIFY(standIn.reset());
        cloud.setReply("POST", "/api/login", HttpReply::json(R"({"access_token":"login-token"})"));
        cloud.setReply("POST", "/api/refresh", HttpReply::json(R"({"access_token":"fresh-token"})"));
        cloud.setReply("POST", "/api/logout", HttpReply::text("bye"));
    }

    void headersOfEachOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("authorization");
        // Login sends a version header but no token. Refresh sends the token but no version.
        // Logout sends both.
        QTest::newRow("login: version, no token") << "login" << QByteArray("1.1") << QByteArray("<none>");
        QTest::newRow("refresh: token, no version") << "refresh" << QByteArray("<none>")
                                                    << QByteArray("Bearer login-token");
        QTest::newRow("logout: both") << "logout" << QByteArray("1.1") << QByteArray("Bearer login-token");
    }

    void headersOfEachOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, authorization);
        const auto session = newSession();
        QVERIFY(login(*session, loginRequest("user", "secret", "LOC-1")));
        cloud.clearRequests();
        // A default TVXC_LoginRequest makes the session log in again with the credentials it
        // stored from the earlier login.
        if (operation == "login")
            session->authorise(TVXC_LoginRequest());
        else if (operation == "refresh")
            session->refresh();
        else
            session->unauthorise();
        QVERIFY(cloud.waitForRequests(1));
        QVERIFY(queueSettled());
        const HttpRequest sent = cloud.requests().first();
        QCOMPARE(sent.path, "/api/" + operation.toLatin1());
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(headerOf(sent, "version"), version);
        QCOMPARE(headerOf(sent, "authorization"), authorization);
    }

    void loginBodyAndToken()
    {
        const auto session = newSession();
        QSignalSpy ok(session.get(), &General::authorisationCompletedOK);
        QVERIFY(login(*session, loginRequest("anna", "pa\"ss", "LOC-9")));
        // The body is indented JSON with keys in alphabetical order, and the quote inside the
        // password is escaped.
        QCOMPARE(cloud.requests().first().body,
                 QByteArray("{\n    \"key\": \"LOC-9\",\n    \"name\": \"anna\",\n    \"password\": \"pa\\\"ss\"\n}\n"));
        QCOMPARE(cloud.requests().first().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(session->token(), QString("login-token"));
        // The OK signal carries the new token as its first argument.
        QCOMPARE(ok.first().first().toString(), QString("login-token"));
        // A successful login logs three debug lines: the start, the OK and the completion.
        QCOMPARE(debugLines(*log, "TavrinEXCloud::General::authorise"),
                 (QStringList{"TavrinEXCloud::General::authorise", "TavrinEXCloud::General::authorise -> OK",
                              "TavrinEXCloud::General::authorise -> Completed"}));
    }

    void refreshBeforeLoginSendsAnEmptyBearer()
    {
        const auto session = newSession();
        session->refresh();
        QVERIFY(cloud.waitForRequests(1));
        QVERIFY(queueSettled());
        // "Bearer " and the empty token (the blank is the end of the header line).
        QCOMPARE(cloud.requests().first().header("authorization"), QByteArray("Bearer"));
        // A refresh made before any login still stores the token from the refresh reply.
        QCOMPARE(session->token(), QString("fresh-token"));
    }

    void refusedRefreshKeepsTheToken()
    {
        const auto session = newSession();
        QVERIFY(login(*session, loginRequest("user", "secret", "LOC-1")));
        cloud.setReply("POST", "/api/refresh", HttpReply::json(R"({"message":"expired"})", 401));
        QSignalSpy failed(session.get(), &General::refreshCompletedE);
        session->refresh();
        QVERIFY(failed.wait());
        QVERIFY(queueSettled());
        // A refused refresh leaves the login token in place.
        QCOMPARE(session->token(), QString("login-token"));
        QCOMPARE(failed.first().at(1).value<QNetworkReply::NetworkError>(),
                 QNetworkReply::AuthenticationRequiredError);
        // The error text ends with a comma, a space and the reply body.
        QVERIFY(failed.first().at(2).toString().endsWith(R"(, {"message":"expired"})"));
    }

    void timerRefreshesUntilLogout()
    {
        // A 150 ms session starts refreshing by itself without any login, so the first request is
        // a refresh.
        const auto session = newSession(150);
        QVERIFY(QTest::qWaitFor([&] { return cloud.requestCount() >= 2; }, 5000));
        QCOMPARE(cloud.requests().first().path, QByteArray("/api/refresh"));
        QSignalSpy loggedOut(session.get(), &General::unauthorisationCompletedOK);
        session->unauthorise();
        QVERIFY(loggedOut.wait());
        // After logout the timer is stopped, so no request arrives in the next 500 ms and the last
        // one is the logout.
        QVERIFY(!session->isRefreshTimerActive());
        QVERIFY(queueSettled());
        const int sent = cloud.requestCount();
        QTest::qWait(500);
        QCOMPARE(cloud.requestCount(), sent);
        QCOMPARE(cloud.requests().last().path, QByteArray("/api/logout"));
    }

    void missingCredentialsSendNothing_data()
    {
        QTest::addColumn<TVXC_LoginRequest>("request");
        QTest::newRow("nothing set") << TVXC_LoginRequest();
        QTest::newRow("empty key") << loginRequest("user", "secret", "");
        QTest::newRow("empty password") << loginRequest("user", "", "LOC");
        QTest::newRow("empty name") << loginRequest("", "secret", "LOC");
    }

    void missingCredentialsSendNothing()
    {
        QFETCH(TVXC_LoginRequest, request);
        const auto session = newSession();
        QSignalSpy ok(session.get(), &General::authorisationCompletedOK);
        QSignalSpy failed(session.get(), &General::authorisationCompletedE);
        session->authorise(request);
        session->authorise(TVXC_LoginRequest());   // the last credentials: refused as well
        QTest::qWait(100);
        QCOMPARE(cloud.requestCount(), 0);
        // A refused login emits neither signal; only a log line reports it.
        QCOMPARE(ok.count() + failed.count(), 0);
        QVERIFY(log->contains("Info: TavrinEXCloud::General::authorise : Username, Password or key is not set"));
        // The refusal must not leave the shared Dispatcher marked as processing.
        QVERIFY(!Dispatcher::instance()->isProcessing());
    }

    void loginsQueuedWhileBusyUseTheStoredRequest()
    {
        const auto session = newSession();
        // While the queue is held, both logins wait. Both send the second request's credentials,
        // because the stored request is read when each queued job runs.
        QueueHold hold;
        session->authorise(loginRequest("first", "p1", "K1"));
        session->authorise(loginRequest("second", "p2", "K2"));
        QCOMPARE(cloud.requestCount(), 0);
        hold.release();
        QVERIFY(cloud.waitForRequests(2));
        QVERIFY(queueSettled());
        for (const HttpRequest &sent : cloud.requests())
            QVERIFY2(sent.body.contains("\"second\""), sent.body.constData());
    }

    void tokenlessSuccessIsAFailure_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<HttpReply>("reply");
        HttpReply noType = HttpReply::json(R"({"access_token":"hidden"})");
        // The same JSON without a Content-Type header must not be read as a token.
        noType.contentType.clear();
        QTest::newRow("login: not JSON") << "login" << HttpReply::text("welcome");
        QTest::newRow("login: null token") << "login" << HttpReply::json(R"({"access_token":null})");
        QTest::newRow("login: number token") << "login" << HttpReply::json(R"({"access_token":42})");
        QTest::newRow("login: empty token") << "login" << HttpReply::json(R"({"access_token":""})");
        QTest::newRow("login: array") << "login" << HttpReply::json(R"([{"access_token":"x"}])");
        QTest::newRow("login: no Content-Type") << "login" << noType;
        QTest::newRow("refresh: object token") << "refresh" << HttpReply::json(R"({"access_token":{"v":1}})");
    }

    void tokenlessSuccessIsAFailure()
    {
        QFETCH(QString, operation);
        QFETCH(HttpReply, reply);
        const auto session = newSession();
        QVERIFY(login(*session, loginRequest("user", "secret", "LOC-1")));
        cloud.setReply("POST", "/api/" + operation.toLatin1(), reply);
        QSignalSpy loginFailed(session.get(), &General::authorisationCompletedE);
        QSignalSpy refreshFailed(session.get(), &General::refreshCompletedE);
        QSignalSpy succeeded(session.get(), &General::authorisationCompletedOK);
        QSignalSpy refreshed(session.get(), &General::refreshCompletedOK);
        // A login with a default request resends the stored credentials, and a refresh needs no
        // arguments.
        operation == "login" ? session->authorise(TVXC_LoginRequest()) : session->refresh();
        QSignalSpy &failed = operation == "login" ? loginFailed : refreshFailed;
        QVERIFY(failed.wait());
        QVERIFY(queueSettled());
        QCOMPARE(succeeded.count() + refreshed.count(), 0);
        // Every reply without a usable string token fails with ProtocolFailure and the same text,
        // and the login token is kept.
        QCOMPARE(failed.first().at(1).value<QNetworkReply::NetworkError>(), QNetworkReply::ProtocolFailure);
        QCOMPARE(failed.first().at(2).toString(), QString("No access token in the reply"));
        QCOMPARE(session->token(), QString("login-token"));
    }

    void badRepliesReleaseTheQueue_data()
    {
        QTest::addColumn<HttpReply>("reply");
        HttpReply silent;
        // A silent server never answers, so only the session's 1000 ms time-out ends the request.
        silent.silent = true;
        QTest::newRow("JSON array") << HttpReply::json("[1,2,3]");
        // A ten-megabyte string inside the JSON object.
        QTest::newRow("10 MB body") << HttpReply::json("{\"x\":\"" + QByteArray(10 * 1024 * 1024, 'a') + "\"}");
        QTest::newRow("silent server") << silent;
        QTest::newRow("500 with HTML") << HttpReply{500, "text/html", {}, "<html>oops</html>"};
    }

    void badRepliesReleaseTheQueue()
    {
        QFETCH(HttpReply, reply);
        const auto session = newSession(1000);   // the worker's time-out ends a silent server
        QVERIFY(login(*session, loginRequest("user", "secret", "LOC-1")));
        cloud.setReply("POST", "/api/login", reply);
        // Refreshes fired by the 1000 ms timer are refused, so they cannot change the token being
        // checked.
        cloud.setReply("POST", "/api/refresh", HttpReply::json("{}", 401));   // the timer's refreshes get nothing
        QSignalSpy failed(session.get(), &General::authorisationCompletedE);
        session->authorise(TVXC_LoginRequest());
        QVERIFY(failed.wait(10000));
        QVERIFY(queueSettled());
        QCOMPARE(session->token(), QString("login-token"));
    }

    void resetMidReplyReleasesTheQueue()
    {
        // This server answers with headers promising 100 bytes, sends only a few, and aborts. The
        // reply breaks partway through.
        QTcpServer resetting;
        QVERIFY(resetting.listen(QHostAddress::LocalHost));
        connect(&resetting, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = resetting.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"acc");
                socket->flush();
                socket->abort();
            });
        });
        const auto session = newSession(5000, QString("http://127.0.0.1:%1").arg(resetting.serverPort()));
        QSignalSpy failed(session.get(), &General::authorisationCompletedE);
        session->authorise(loginRequest("user", "secret", "LOC-1"));
        QVERIFY(failed.wait(10000));
        QVERIFY(queueSettled());
        // The broken login stores no token.
        QVERIFY(session->token().isEmpty());
    }

    void errorLineOfA403()
    {
        const auto session = newSession();
        HttpReply denied = HttpReply::json(R"({"error":"denied"})", 403);
        // These extra headers appear in the logged ResponseHeaders map in name order.
        // Content-Length there is 18, the length of the JSON body.
        denied.headers = {{"X-Request-Id", "r-17"}, {"Retry-After", "60"}};
        cloud.setReply("POST", "/api/login", denied);
        QSignalSpy failed(session.get(), &General::authorisationCompletedE);
        session->authorise(loginRequest("user", "secret", "LOC-1"));
        QVERIFY(failed.wait());
        QVERIFY(queueSettled());
        const QString errorText = failed.first().at(2).toString();
        // The error text names the full URL, the status text and the reply body.
        QCOMPARE(errorText, QString(R"(Error transferring %1/api/login - server replied: Forbidden, {"error":"denied"})")
                                .arg(cloud.baseUrl().toString()));
        // The error text is embedded in the log line with its double quotes escaped.
        const QString expected =
            QString("TavrinEXCloud::General::authorise -> Error ErrorType: QNetworkReply::ContentAccessDenied "
                    "ErrorText: \"%1\" HttpResponseCode: 403 ResponseHeaders: QMap((\"Content-Length\", \"18\")"
                    "(\"Content-Type\", \"application/json\")(\"Retry-After\", \"60\")(\"X-Request-Id\", \"r-17\"))")
                .arg(QString(errorText).replace("\"", "\\\""));
        QCOMPARE(debugLines(*log, "TavrinEXCloud::General::authorise -> Error"), QStringList{expected});
    }

    void apiWithoutSession()
    {
        // An API built with null pointers has no session. Each call only logs that the General API
        // is not initialised and sends nothing.
        struct Wrapper : API
        {
            Wrapper() : API(nullptr, nullptr) {}
        } wrapper;
        wrapper.authorise(loginRequest("user", "secret", "LOC-1"));
        wrapper.unauthorise();
        QCOMPARE(debugLines(*log, "TavrinEXCloud::API::"),
                 (QStringList{"TavrinEXCloud::API::authorise General API is not initialised",
                              "TavrinEXCloud::API::unauthorise General API is not initialised"}));
        QCOMPARE(cloud.requestCount(), 0);
    }

    // A session replaced while its login waits in the queue lives until
    // that login ends.
    void replacedSessionLivesUntilItsJobEnds()
    {
        auto session = newSession();
        // QPointer becomes null once the General object is deleted, so it shows exactly when the
        // session dies.
        QPointer<General> guard = session.get();
        QueueHold hold;
        session->authorise(loginRequest("user", "secret", "LOC-1"));
        // The last shared_ptr is dropped while the login is still queued, yet the object stays
        // alive.
        session.reset();
        QVERIFY(guard);
        hold.release();
        QVERIFY(cloud.waitForRequests(1));
        QVERIFY(queueSettled());
        // Deletion may come on a later event-loop turn after the job ends, so the check is
        // retried.
        QTRY_VERIFY(guard.isNull());
    }

    void httpsCycle()
    {
        TrustedTlsServer tls;
        // The test is skipped when no trusted certificate can be created on this machine.
        if (!tls.create())
            QSKIP(qPrintable(tls.certificate.error()));
        QVERIFY(tls.listen());
        HttpServer &secure = tls.server;
        secure.setReply("POST", "/api/login", HttpReply::json(R"({"access_token":"tls-login"})"));
        secure.setReply("POST", "/api/refresh", HttpReply::json(R"({"access_token":"tls-fresh"})"));
        secure.setReply("POST", "/api/logout", HttpReply::text("bye"));
        const auto session = newSession(3600000, secure.baseUrl().toString());
        QVERIFY(secure.baseUrl().toString().startsWith("https://"));
        QVERIFY(login(*session, loginRequest("user", "secret", "LOC-1")));
        QSignalSpy refreshed(session.get(), &General::refreshCompletedOK);
        session->refresh();
        QVERIFY(refreshed.wait());
        QSignalSpy loggedOut(session.get(), &General::unauthorisationCompletedOK);
        session->unauthorise();
        QVERIFY(loggedOut.wait());
        QVERIFY(queueSettled());
        // The refresh replaced the login token, and the logout was sent with the refreshed token.
        QCOMPARE(session->token(), QString("tls-fresh"));
        QCOMPARE(secure.requests().last().header("authorization"), QByteArray("Bearer tls-fresh"));
    }
};

TAVRIN_TEST_CORE_MAIN(TestCloudSession)
#include "test_cloudsession.moc"
