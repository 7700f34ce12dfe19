/*
 * Exercises the HttpServer helper through a real QNetworkAccessManager and raw sockets: scripted
 * routes and recorded requests, reply sequences whose last reply repeats, gzip, delays and
 * silence, steady bodies and paced reading, chunked bodies with keep-alive, the exact head on the
 * wire, and TLS with a generated certificate. One server is started for the whole case. Its
 * replies and records are emptied before each test, with a 404 default. Tests that need other
 * settings start a server of their own.
 */
#include "httpserver.h"
#include "testcertificate.h"
#include "testenvironment.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// The loopback HTTP stand-in that the REST and upload tests rely on.
class TestHttpServer : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and shared by every test.
    HttpServer server;
    QNetworkAccessManager manager;

    // Runs a local event loop until the reply finishes or timeoutMs passes, whichever comes first,
    // and skips the loop when the reply has already finished. The reply comes back in either
    // state, so callers check its status or error; each caller takes ownership through a
    // unique_ptr.
    QNetworkReply *finish(QNetworkReply *reply, int timeoutMs = 5000)
    {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        return reply;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        // A non-zero port shows the server bound a port.
        QVERIFY(server.port() != 0);
    }

    void init()
    {
        // Each test starts with no scripted routes and no recorded requests, and anything unrouted
        // gets a 404.
        server.clearReplies();
        server.clearRequests();
        server.setDefaultReply(HttpReply::text("no route", 404));
    }

    void recordsRequestAndAnswersRoute()
    {
        HttpReply reply = HttpReply::json(R"({"ok":true})", 201);
        // A scripted header beside the JSON type, checked below to reach the client unchanged.
        reply.headers.append(qMakePair(QByteArray("X-Request-Id"), QByteArray("7")));
        server.setReply("POST", "/api/items", reply);

        QNetworkRequest request(server.url(QStringLiteral("/api/items?a=1&b=two%20words")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer abc");
        std::unique_ptr<QNetworkReply> answer(finish(manager.post(request, QByteArray("{\"n\":1}"))));

        QCOMPARE(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(answer->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        QCOMPARE(answer->rawHeader("X-Request-Id"), QByteArray("7"));
        QCOMPARE(answer->readAll(), QByteArray(R"({"ok":true})"));

        const QList<HttpRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("POST"));
        QCOMPARE(requests.first().path, QByteArray("/api/items"));
        // rawQuery keeps the percent-encoding as sent, and query() decodes it on request. The
        // lowercase "authorization" lookup below still finds the header the client sent as
        // Authorization.
        QCOMPARE(requests.first().rawQuery, QByteArray("a=1&b=two%20words"));
        QCOMPARE(requests.first().query().queryItemValue(QStringLiteral("b"), QUrl::FullyDecoded), QStringLiteral("two words"));
        QCOMPARE(requests.first().header("authorization"), QByteArray("Bearer abc"));
        QCOMPARE(requests.first().body, QByteArray("{\"n\":1}"));
    }

    void unscriptedRouteIs404WithContentType()
    {
        // No route matches, so the default from init answers, and the request is still recorded.
        std::unique_ptr<QNetworkReply> answer(finish(manager.get(QNetworkRequest(server.url(QStringLiteral("/nothing"))))));
        QCOMPARE(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        QVERIFY(!answer->header(QNetworkRequest::ContentTypeHeader).toString().isEmpty());
        QCOMPARE(server.requestCount(), 1);
    }

    void successiveRepliesLastRepeats()
    {
        // Two replies for three requests: the first gets 200, the default of text(); the second
        // and third both get 500, since the last reply repeats.
        server.setReplies("GET", "/seq", {HttpReply::text("one"), HttpReply::text("two", 500)});
        QList<int> statuses;
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<QNetworkReply> answer(finish(manager.get(QNetworkRequest(server.url(QStringLiteral("/seq"))))));
            statuses << answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        }
        QCOMPARE(statuses, (QList<int>{200, 500, 500}));
    }

    void gzipReplyIsInflatedByClient()
    {
        // "compressible " is 13 bytes, so the body is 2600 bytes of repeats; an equal read shows
        // the client inflated it.
        const QByteArray body = QByteArray("compressible ").repeated(200);
        HttpReply reply = HttpReply::text(body);
        reply.gzip = true;
        server.setReply("GET", "/zipped", reply);
        std::unique_ptr<QNetworkReply> answer(finish(manager.get(QNetworkRequest(server.url(QStringLiteral("/zipped"))))));
        QCOMPARE(answer->readAll(), body);
    }

    void delayAndSilence()
    {
        HttpReply slow = HttpReply::text("late");
        slow.delayMs = 300;
        server.setReply("GET", "/slow", slow);
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QNetworkReply> answer(finish(manager.get(QNetworkRequest(server.url(QStringLiteral("/slow"))))));
        // Checked against 250 ms, below the scripted 300, which leaves a margin for timer
        // resolution.
        QVERIFY(timer.elapsed() >= 250);
        QCOMPARE(answer->readAll(), QByteArray("late"));

        HttpReply silent;
        silent.silent = true;
        server.setReply("GET", "/silent", silent);
        QNetworkRequest request(server.url(QStringLiteral("/silent")));
        // The silent route never answers, so the client's 300 ms transfer timeout aborts the
        // request, which Qt reports as OperationCanceledError. A count of 2 shows the silent
        // request was still recorded.
        request.setTransferTimeout(300);
        std::unique_ptr<QNetworkReply> unanswered(finish(manager.get(request)));
        QCOMPARE(unanswered->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(server.requestCount(), 2);
    }

    // A steady body comes whole, with its length, in many pieces; a server
    // reading at a pace still gets a request body whole.
    void steadyBodyAndPacedReading()
    {
        QByteArray body;
        // 65536 bytes of repeating letters a to z.
        for (int i = 0; i < 64 * 1024; ++i)
            body += char('a' + i % 26);
        server.setReply("GET", "/steady", HttpReply::steady(HttpReply::text(body), 128 * 1024));
        QNetworkReply *reply = manager.get(QNetworkRequest(server.url(QStringLiteral("/steady"))));
        int pieces = 0;
        connect(reply, &QIODevice::readyRead, this, [&pieces] { ++pieces; });
        std::unique_ptr<QNetworkReply> answer(finish(reply, 30000));
        QCOMPARE(answer->header(QNetworkRequest::ContentLengthHeader).toLongLong(), qint64(body.size()));
        QCOMPARE(answer->readAll(), body);
        // More than five readyRead signals shows the body came in pieces and not at once.
        QVERIFY2(pieces > 5, qPrintable(QString::number(pieces)));

        HttpServer paced;
        paced.setReadPace(8 * 1024, 20);
        QVERIFY(paced.start());
        paced.setReply("POST", "/upload", HttpReply::json("{}"));
        QNetworkRequest upload(paced.url(QStringLiteral("/upload")));
        upload.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        // This passes only if the paced server still receives every byte of the 64 KiB upload.
        std::unique_ptr<QNetworkReply> uploaded(finish(manager.post(upload, body), 30000));
        QCOMPARE(uploaded->error(), QNetworkReply::NoError);
        QCOMPARE(paced.requests().size(), 1);
        QCOMPARE(paced.requests().first().body, body);
    }

    // Raw socket: a chunked body and two requests on one kept-alive connection.
    void chunkedBodyAndKeepAlive()
    {
        // The "*" method lets both the PUT and the GET below match this route.
        server.setReply("*", "/raw", HttpReply::text("fine"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(30000));
        // One write carries both requests: a chunked PUT whose chunks of 5 and 6 bytes make "hello
        // world" and end with a zero chunk, then a GET that asks to close. The close ends the read
        // loop below.
        socket.write("PUT /raw HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
                     "GET /raw?x=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QByteArray received;
        // waitForReadyRead returns false once the server closes or after 30 s without data, which
        // ends the loop.
        while (socket.waitForReadyRead(30000))
            received += socket.readAll();
        QCOMPARE(received.count("HTTP/1.1 200 OK"), 2);
        const QList<HttpRequest> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).body, QByteArray("hello world"));
        QCOMPARE(requests.at(1).method, QByteArray("GET"));
        QCOMPARE(requests.at(1).rawQuery, QByteArray("x=1"));
    }

    // The exact head on the wire: scripted names keep their case and
    // duplicates, a scripted Content-Type replaces the server's, and an
    // empty content type sends none.
    void scriptedHeadersOnTheWire()
    {
        HttpReply bare = HttpReply::text("x");
        // With the content type cleared, the head must carry no Content-Type line at all.
        bare.contentType.clear();
        server.setReply("GET", "/bare", bare);
        HttpReply scripted = HttpReply::text("y");
        scripted.headers = {{"content-type", "application/json"}, {"X-Twice", "1"}, {"X-Twice", "2"}};
        server.setReply("GET", "/scripted", scripted);

        const QByteArray bareHead = rawAnswer("/bare");
        QVERIFY(!bareHead.toLower().contains("content-type"));
        const QByteArray scriptedHead = rawAnswer("/scripted");
        // The leading CRLF anchors the match to a whole header line.
        QVERIFY(scriptedHead.contains("\r\ncontent-type: application/json\r\n"));
        QVERIFY(!scriptedHead.contains("Content-Type"));
        QVERIFY(scriptedHead.contains("X-Twice: 1\r\nX-Twice: 2\r\n"));
    }

    void tlsMode()
    {
        QVERIFY(QSslSocket::supportsSsl());
        // The certificate files live under a temporary folder that goes at the end of the test.
        QTemporaryDir folder;
        TestCertificate certificate;
        QVERIFY2(certificate.create(folder.path()), qPrintable(certificate.error()));
        HttpServer secure;
        QVERIFY(secure.startTls(certificate.certificate(), certificate.key()));
        QCOMPARE(secure.baseUrl().scheme(), QStringLiteral("https"));
        secure.setReply("POST", "/secure", HttpReply::json("{}"));

        QNetworkRequest request(secure.url("/secure"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        QNetworkAccessManager client;
        // Before trustInProcess the server's certificate is not trusted, so the handshake fails.
        std::unique_ptr<QNetworkReply> untrusted(finish(client.post(request, QByteArray("a"))));
        QCOMPARE(untrusted->error(), QNetworkReply::SslHandshakeFailedError);

        certificate.trustInProcess();
        // Made after trustInProcess; the same request now succeeds and the server records its
        // body.
        QNetworkAccessManager trusting;
        std::unique_ptr<QNetworkReply> answer(finish(trusting.post(request, QByteArray("a"))));
        QCOMPARE(answer->error(), QNetworkReply::NoError);
        QCOMPARE(answer->readAll(), QByteArray("{}"));
        QCOMPARE(secure.requests().last().body, QByteArray("a"));
    }

private:
    // Sends a bare GET on a new socket that asks the server to close, then reads until the close
    // or 30 s without data. Only the head comes back, up to and including the CRLF of the last
    // header line, without the blank line: "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx" gives "HTTP/1.1 200
    // OK\r\nA: b\r\n". A failed connect gives an empty array.
    QByteArray rawAnswer(const QByteArray &path)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        if (!socket.waitForConnected(30000))
            return {};
        socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QByteArray received;
        while (socket.waitForReadyRead(30000))
            received += socket.readAll();
        return received.left(received.indexOf("\r\n\r\n") + 2);
    }
};

TAVRIN_TEST_CORE_MAIN(TestHttpServer)
#include "test_httpserver.moc"
