/*
 * Exercises the OAuth classes of both namespaces end to end: plain tokens and the per-scope store,
 * then the client-credentials, password, authorization-code and implicit flows against loopback
 * token servers. initTestCase starts a plain and a TLS token server, trusts a generated
 * certificate in this process, and routes https addresses to openInBrowser, so every browser
 * launch lands in opened instead of a real browser. init empties opened and both servers' request
 * logs, so each test sees only its own traffic. The code and implicit tests act as the browser
 * with redirect() and skip when port 9999 is already taken.
 */
#include "httpserver.h"
#include "openapi/oauth.h"
#include "testcertificate.h"
#include "testenvironment.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

// The OAuth flows end to end: the browser is a URL handler that records the
// address, the redirect is a real socket to port 9999, the token endpoint is
// the loopback server (also over TLS).
class TestOauth : public QObject
{
    Q_OBJECT

    HttpServer tokenServer;
    // Serves the same token endpoint over TLS with the certificate made in initTestCase; only the
    // TLS row of tokenRequestFlows uses it.
    HttpServer secureTokenServer;
    // Holds the certificate files, so it must be valid before certificate.create writes into it.
    QTemporaryDir folder;
    TestCertificate certificate;
    // Every address handed to QDesktopServices for https, in order; a size of zero means no
    // browser was opened.
    QList<QUrl> opened;

    // A client secret and password full of characters that are reserved in query strings, so any
    // missing escaping shows up in the request bodies.
    static inline const QString awkward = QStringLiteral("a&b#c=d+e f%");
    // The form the tests expect awkward to take inside an urlencoded body, with each reserved
    // character and the blank as a percent escape.
    static inline const QByteArray awkwardEncoded = "a%26b%23c%3Dd%2Be%20f%25";

    // A success reply carrying token tok-1, valid for 3600 seconds, under the given scope; tests
    // look the token up by that same scope.
    static QByteArray tokenJson(const QString &scope)
    {
        return QJsonDocument(QJsonObject{{"access_token", "tok-1"}, {"expires_in", 3600}, {"scope", scope},
                                         {"token_type", "bearer"}})
            .toJson(QJsonDocument::Compact);
    }

    // Sets the fields every flow shares. The fixed state st-1 and the redirect address on port
    // 9999 are what the redirect tests send back and what the expected URLs and bodies contain.
    template <class Flow>
    void fill(Flow &flow, const QUrl &tokenUrl)
    {
        flow.authUrl = QUrl("https://auth.example.test/authorize");
        flow.tokenUrl = tokenUrl;
        flow.scope = "read write";
        flow.state = "st-1";
        flow.redirectUri = "http://127.0.0.1:9999/";
        flow.clientId = "client-1";
        flow.clientSecret = awkward;
    }

    // The redirect a browser would make, from a socket on this thread.
    static bool redirect(const QByteArray &target)
    {
        // The reply server runs on this thread, so qWaitFor must spin the event loop for it to
        // answer. Returns true only if the connection opens and the server then closes it, each
        // within 30 seconds.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, 9999);
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 30000))
            return false;
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:9999\r\n\r\n");
        // Success means only that the server answered and closed; callers check what the redirect
        // caused.
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 30000);
    }

    static bool port9999Free()
    {
        // True when port 9999 can be bound; the probe closes on return, so the port is free again
        // for the flow under test.
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 9999);
    }

public slots:
    // Registered as the https URL handler, so the flows' browser launches are recorded here.
    void openInBrowser(const QUrl &url) { opened.append(url); }

private slots:
    void initTestCase()
    {
        QVERIFY(tokenServer.start());
        QVERIFY(folder.isValid());
        QVERIFY2(certificate.create(folder.path()), qPrintable(certificate.error()));
        // Trusting the generated certificate in this process lets the TLS token request succeed
        // without a public authority.
        certificate.trustInProcess();
        QVERIFY(secureTokenServer.startTls(certificate.certificate(), certificate.key()));
        // From here on, every https address opened through QDesktopServices calls openInBrowser by
        // name, which is why it is a public slot.
        QDesktopServices::setUrlHandler("https", this, "openInBrowser");
    }

    void init()
    {
        opened.clear();
        tokenServer.clearRequests();
        secureTokenServer.clearRequests();
    }

    void tokenValidity_data()
    {
        QTest::addColumn<int>("expiresIn");
        QTest::addColumn<bool>("valid");
        // Zero and negative lifetimes both give tokens that are already invalid; only a positive
        // lifetime gives a valid one.
        QTest::newRow("0") << 0 << false;
        QTest::newRow("3600") << 3600 << true;
        QTest::newRow("negative") << -10 << false;
    }

    void tokenValidity()
    {
        QFETCH(int, expiresIn);
        QFETCH(bool, valid);
        const DoraVarezoreDuvu::OauthToken token("t", expiresIn, "s", "bearer");
        QCOMPARE(token.isValid(), valid);
        // validUntil is now plus expires_in in seconds, so 3600 lands an hour ahead and -10 ten
        // seconds behind.
        QCOMPARE(token.validUntil, QDateTime::currentSecsSinceEpoch() + expiresIn);
        // A default token has empty text and expires one second before now, so it is not valid.
        const TavrinEXCloud::OauthToken none;
        QVERIFY(!none.isValid());
        QVERIFY(none.token.isEmpty());
        QCOMPARE(none.validUntil, QDateTime::currentSecsSinceEpoch() - 1);
    }

    void storeByScope()
    {
        TavrinEXCloud::OauthCredentials flow;
        QSignalSpy received(&flow, &TavrinEXCloud::OauthBase::tokenReceived);
        // getToken on an empty store gives an invalid token rather than failing.
        QVERIFY(!flow.getToken("a").isValid());
        // A second token under scope a replaces the first, and each addToken emits tokenReceived,
        // so three calls give three signals.
        flow.addToken(TavrinEXCloud::OauthToken("first", 3600, "a", "bearer"));
        flow.addToken(TavrinEXCloud::OauthToken("second", 3600, "a", "bearer"));
        flow.addToken(TavrinEXCloud::OauthToken("other", 3600, "b", "bearer"));
        QCOMPARE(received.count(), 3);
        QCOMPARE(flow.getToken("a").token, QStringLiteral("second"));
        QCOMPARE(flow.getToken("b").token, QStringLiteral("other"));
        // Removing a scope drops only that token; removing an unknown scope changes nothing.
        flow.removeToken("a");
        flow.removeToken("nothing");
        QVERIFY(flow.getToken("a").token.isEmpty());
        QCOMPARE(flow.getToken("b").token, QStringLiteral("other"));
    }

    void tokenRequestFlows_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("body");
        // The secret is escaped the same way in every body; the scope's blank becomes %20 and the
        // username's @ becomes %40.
        const QByteArray secret = "client_secret=" + awkwardEncoded;
        // The expected bodies fix the field order: grant type, then the user fields for the
        // password flow, then client id, secret and scope.
        QTest::newRow("client credentials") << "credentials" << false
                                            << "grant_type=client_credentials&client_id=client-1&" + secret + "&scope=read%20write";
        QTest::newRow("client credentials over TLS") << "credentials" << true
                                                     << "grant_type=client_credentials&client_id=client-1&" + secret + "&scope=read%20write";
        QTest::newRow("password") << "password" << false
                                  << "grant_type=password&username=ann%40example.test&password=" + awkwardEncoded
                                         + "&client_id=client-1&" + secret + "&scope=read%20write";
    }

    void tokenRequestFlows()
    {
        QFETCH(QString, flow);
        QFETCH(bool, tls);
        QFETCH(QByteArray, body);
        // The same body and headers are expected with or without TLS; only the server differs.
        HttpServer &server = tls ? secureTokenServer : tokenServer;
        server.setReply("POST", "/token", HttpReply::json(tokenJson("read write")));
        // Held through the base class, so both flows go through the same link, signal and getToken
        // calls.
        std::unique_ptr<DoraVarezoreDuvu::OauthBase> base;
        if (flow == "password") {
            auto *password = new DoraVarezoreDuvu::OauthPassword;
            password->username = "ann@example.test";
            password->password = awkward;
            fill(*password, server.url("/token"));
            base.reset(password);
        } else {
            auto *credentials = new DoraVarezoreDuvu::OauthCredentials;
            fill(*credentials, server.url("/token"));
            base.reset(credentials);
        }
        QSignalSpy received(base.get(), &DoraVarezoreDuvu::OauthBase::tokenReceived);
        // Only a linked flow answers authenticationNeeded; emitting it here starts the token
        // request.
        base->link();
        // The flow must log this line for the 200 reply; QtTest fails the test if an ignored
        // message never arrives.
        QTest::ignoreMessage(QtDebugMsg, "Token reply: HTTP status 200, no error");
        emit base->authenticationNeeded();
        QVERIFY(received.wait(5000));
        // value(0) gives an empty request if none arrived, so the comparison fails instead of
        // reading past the list.
        const HttpRequest sent = server.requests().value(0);
        QCOMPARE(sent.body, body);
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(base->getToken("read write").token, QStringLiteral("tok-1"));
        QVERIFY(base->getToken("read write").isValid());
        // The short wait lets deferred deletions run, after which no network manager may be left
        // as a child of the flow.
        QTest::qWait(10);
        QCOMPARE(base->findChildren<QNetworkAccessManager *>().size(), 0);
        // Neither of these flows opens a browser.
        QCOMPARE(opened.size(), 0);
    }

    void authorizationCodeFlow()
    {
        // Skips rather than fails when another process holds the redirect port.
        if (!port9999Free())
            QSKIP("port 9999 is taken on this machine");
        tokenServer.setReply("POST", "/token", HttpReply::json(tokenJson("read write")));
        TavrinEXCloud::OauthCode flow;
        fill(flow, tokenServer.url("/token"));
        // accessType is set only here, so it appears in this authorize URL and not in the implicit
        // one.
        flow.accessType = "offline";
        QSignalSpy received(&flow, &TavrinEXCloud::OauthBase::tokenReceived);
        flow.link();
        emit flow.authenticationNeeded();
        // Emitting authenticationNeeded opens the authorize address once, with the query in
        // exactly this order and the redirect address fully percent-encoded.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().toString(QUrl::FullyEncoded),
                 "https://auth.example.test/authorize?scope=read%20write&access_type=offline&response_type=code"
                 "&state=st-1&redirect_uri=http%3A%2F%2F127.0.0.1%3A9999%2F&client_id=client-1");

        // A redirect whose state differs from st-1 is logged and dropped; 200 ms later the token
        // server must still have had no request.
        QTest::ignoreMessage(QtDebugMsg, "OAuth redirect ignored: its state does not match the request's");
        QVERIFY(redirect("/?code=wrong&state=forged"));
        QTest::qWait(200);
        QCOMPARE(tokenServer.requestCount(), 0);

        // The code reaches the token request body as it was received, still encoded as the%2Bcode.
        QVERIFY(redirect("/?code=the%2Bcode&state=st-1"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
        QCOMPARE(tokenServer.requests().value(0).body,
                 "grant_type=authorization_code&client_id=client-1&client_secret=" + awkwardEncoded
                     + "&code=the%2Bcode&redirect_uri=http%3A%2F%2F127.0.0.1%3A9999%2F");
        QCOMPARE(flow.getToken("read write").token, QStringLiteral("tok-1"));
        // The reply server on 9999 has stopped once the token was stored, so the probe can bind
        // the port again.
        QVERIFY(port9999Free());   // stopped once the token was stored
    }

    void implicitFlowRelinked()
    {
        if (!port9999Free())
            QSKIP("port 9999 is taken on this machine");
        DoraVarezoreDuvu::OauthImplicit flow;
        fill(flow, QUrl());
        // A client id containing & must be escaped in the query and decode back to c&d.
        flow.clientId = "c&d";
        // Link, unlink, link: a single opened address afterwards shows that relinking did not
        // leave a second handler.
        flow.link();
        flow.unlink();
        flow.link();
        QSignalSpy received(&flow, &DoraVarezoreDuvu::OauthBase::tokenReceived);
        emit flow.authenticationNeeded();
        QCOMPARE(opened.size(), 1);
        const QUrlQuery query(opened.first());
        // The implicit flow asks for response_type token and leaves out access_type, because fill
        // never sets it.
        QCOMPARE(query.queryItemValue("response_type"), QStringLiteral("token"));
        QCOMPARE(query.queryItemValue("client_id", QUrl::FullyDecoded), QStringLiteral("c&d"));
        QVERIFY(!opened.first().toString().contains("access_type"));

        // The page's first load carries nothing; its script sends the fragment.
        QVERIFY(redirect("/"));
        // The bare first request must not produce a token; the second carries what the page's
        // script forwards from the fragment.
        QTest::qWait(50);
        QCOMPARE(received.count(), 0);
        QVERIFY(redirect("/?access_token=imp-1&token_type=bearer&expires_in=3600&scope=read%20write&state=st-1"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
        const DoraVarezoreDuvu::OauthToken token = flow.getToken("read write");
        QCOMPARE(token.token, QStringLiteral("imp-1"));
        QCOMPARE(token.type, QStringLiteral("bearer"));
        QVERIFY(token.isValid());
        QVERIFY(port9999Free());
    }

    void unlinkedFlowIgnoresAuthenticationNeeded()
    {
        // After unlink, authenticationNeeded is ignored: 100 ms later the token server has had no
        // request.
        TavrinEXCloud::OauthPassword flow;
        fill(flow, tokenServer.url("/token"));
        flow.link();
        flow.unlink();
        emit flow.authenticationNeeded();
        QTest::qWait(100);
        QCOMPARE(tokenServer.requestCount(), 0);
    }

    void badTokenReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");
        // The last three columns give the scope to look the stored token up by, the token text
        // expected there, and whether it must be valid.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << "" << "" << false;
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << "" << "" << false;
        // Stored under the empty scope, so the scope asked for finds nothing.
        QTest::newRow("no scope") << 200 << QByteArray("{\"access_token\":\"t\",\"expires_in\":3600}") << "" << "t" << true;
        // A lifetime given as text, one too large, or one with a fraction still stores the token
        // text, but as an invalid token.
        QTest::newRow("expires_in as text") << 200 << QByteArray("{\"access_token\":\"t\",\"expires_in\":\"3600\",\"scope\":\"s\"}") << "s" << "t" << false;
        QTest::newRow("huge expires_in") << 200 << QByteArray("{\"access_token\":\"t\",\"expires_in\":1e12,\"scope\":\"s\"}") << "s" << "t" << false;
        QTest::newRow("fractional expires_in") << 200 << QByteArray("{\"access_token\":\"t\",\"expires_in\":3600.5,\"scope\":\"s\"}") << "s" << "t" << false;
        // An error status stores nothing usable: the empty scope holds an empty, invalid token.
        QTest::newRow("error status") << 401 << QByteArray("{\"error\":\"invalid_client\"}") << "" << "" << false;
    }

    // Stored as an invalid token, the status in a debug line, never a crash.
    void badTokenReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, scope);
        QFETCH(QString, token);
        QFETCH(bool, valid);
        tokenServer.setReply("POST", "/token", HttpReply::json(body, status));
        TavrinEXCloud::OauthCredentials flow;
        fill(flow, tokenServer.url("/token"));
        QSignalSpy received(&flow, &TavrinEXCloud::OauthBase::tokenReceived);
        // Whatever the status, the flow logs a debug line starting with it; the pattern checks
        // only that prefix.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Token reply: HTTP status %1, ").arg(status)));
        // Calls the handler directly, without link, since only the reply handling is under test.
        flow.authenticationNeededCallback();
        // tokenReceived fires for bad replies too, so the wait ends in every row.
        QVERIFY(received.wait(5000));
        const TavrinEXCloud::OauthToken stored = flow.getToken(scope);
        QCOMPARE(stored.token, token);
        QCOMPARE(stored.isValid(), valid);
        // No row stores a valid token under the scope that fill asked for.
        QVERIFY(!flow.getToken("read write").isValid());
    }

    void metaObjectsNameTheirNamespace()
    {
        // Class names carry their namespace, so the two copies of each class stay distinct in the
        // meta-object system.
        QCOMPARE(QString(DoraVarezoreDuvu::OauthCode::staticMetaObject.className()), QStringLiteral("DoraVarezoreDuvu::OauthCode"));
        QCOMPARE(QString(TavrinEXCloud::OauthPassword::staticMetaObject.className()), QStringLiteral("TavrinEXCloud::OauthPassword"));
        // Both slots must be found by their normalized signatures, so that string-based
        // connections to them can succeed.
        QVERIFY(TavrinEXCloud::OauthBase::staticMetaObject.indexOfSlot("onFinish(QNetworkReply*)") >= 0);
        QVERIFY(DoraVarezoreDuvu::OauthImplicit::staticMetaObject.indexOfSlot("ImplicitTokenReceived(QMap<QString,QString>)") >= 0);
    }
};

TAVRIN_TEST_MAIN(TestOauth)
#include "test_oauth.moc"
