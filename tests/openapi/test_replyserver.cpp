/*
 * Drives the OAuth reply server on the real port 9999 from client sockets on the same thread. It
 * checks the exact bytes the server answers, which request lines make it emit dataReceived and
 * with what map, and how it closes broken connections. initTestCase skips the whole class if the
 * port is taken, sets a 500 ms request-line time-out, and starts the one shared server. The tests
 * then run against it in declaration order, and stopAndStartAgain leaves it listening. A second
 * server from the other namespace checks that a taken port leaves a server idle.
 */
#include "openapi/replyserver.h"
#include "testenvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

// The OAuth reply server on the real port 9999, driven by real sockets.
class TestReplyServer : public QObject
{
    Q_OBJECT

    TavrinEXCloud::ReplyServer server;

    // What a browser would receive for one request, read until the server
    // closes; the server runs on this thread, so the wait spins the event loop.
    static QByteArray exchange(const QByteArray &request, int waitMs = 3000)
    {
        QTcpSocket socket;
        QByteArray received;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, 9999);
        // Waits for either outcome of the connect, so a refused connection returns the <no
        // connection> marker at once instead of after the full time-out.
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState
                                          || socket.state() == QAbstractSocket::UnconnectedState; }, 2000)
            || socket.state() != QAbstractSocket::ConnectedState)
            return "<no connection>";
        socket.write(request);
        (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitMs);
        // Picks up bytes that arrived together with the close.
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState ? received : received + "<still open>";
    }

    static QByteArray expectedAnswer()
    {
        // The page is compared byte for byte, with its runs of 24, 29 and 33 blanks; its script
        // sends any URL fragment back to the server as a query, which is how an implicit token
        // reaches it.
        const auto blanks = [](int n) { return QByteArray(n, ' '); };
        return "HTTP/1.0 200 Ok\r\nContent-Type: text/html; charset=\"utf-8\"\r\n\r\n"
               "<!DOCTYPE html>" + blanks(24) + "<html>" + blanks(24) + "<head>" + blanks(24) + "<script>" + blanks(24)
               + "window.onload = function hashFunction() {" + blanks(29) + "var query = location.hash.substr(1);"
               + blanks(29) + "if (query != \"\") {" + blanks(33) + "var xhttp = new XMLHttpRequest();" + blanks(33)
               + "xhttp.open(\"GET\", \"/?\" + query, true);" + blanks(33) + "xhttp.send();" + blanks(29) + "}"
               + blanks(24) + "}" + blanks(24) + "</script>" + blanks(24) + "</head>" + blanks(24) + "<body>"
               + blanks(24) + "<h2>You can close this window now!</h2>" + blanks(24) + "</body>" + blanks(24) + "</html>";
    }

    // Listening sockets on port 9999 (hex 270F) from /proc: local addresses.
    static QStringList listenersOn9999()
    {
        QStringList addresses;
        // A table that cannot be opened is skipped; with neither table, the list stays empty and
        // listensOnLoopbackOnly fails.
        for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile file(table);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : file.readAll().split('\n')) {
                // simplified collapses the column padding, so field 1 is the local address:port
                // and field 3 is the state, where 0A means listening.
                const QList<QByteArray> fields = line.simplified().split(' ');
                // left drops the five characters of :270F, keeping only the hex address.
                if (fields.size() > 3 && fields.at(1).endsWith(":270F") && fields.at(3) == "0A")
                    addresses << QString::fromLatin1(fields.at(1).left(fields.at(1).size() - 5));
            }
        }
        // Sorted so that a failure lists addresses in the same order each run.
        addresses.sort();
        return addresses;
    }

private slots:
    void initTestCase()
    {
        QTcpServer probe;
        // The probe is closed before start so that the server can take the port.
        if (!probe.listen(QHostAddress::LocalHost, 9999))
            QSKIP("port 9999 is taken on this machine: the reply server cannot be tested");
        probe.close();
        QTest::ignoreMessage(QtDebugMsg, "Server started!");
        // Set before start, so broken connections are dropped after 500 ms, well inside exchange's
        // 3000 ms wait.
        server.setRequestLineTimeout(500);
        server.start();
        QVERIFY(server.isListening());
    }

    void answerBytesInFull()
    {
        // The status line and headers take 61 bytes and the page 741.
        QCOMPARE(expectedAnswer().size(), 61 + 741);
        // Any request line gets the whole page, read until the server closes.
        QCOMPARE(exchange("GET /?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1:9999\r\n\r\n"), expectedAnswer());
    }

    void requestLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVariantMap>("parameters");   // empty: nothing emitted
        QTest::newRow("code and state") << QByteArray("GET /?code=abc&state=xyz HTTP/1.1")
                                        << QVariantMap{{"code", "abc"}, {"state", "xyz"}};
        // Lines without a state parameter emit nothing, even when other parameters are present, as
        // in the favicon row.
        QTest::newRow("first implicit request") << QByteArray("GET / HTTP/1.1") << QVariantMap();
        QTest::newRow("no state") << QByteArray("GET /favicon.ico?x=1 HTTP/1.1") << QVariantMap();
        QTest::newRow("implicit token") << QByteArray("GET /?access_token=t&state=s&token_type=bearer&expires_in=3600 HTTP/1.1")
                                        << QVariantMap{{"access_token", "t"}, {"state", "s"}, {"token_type", "bearer"}, {"expires_in", "3600"}};
        QTest::newRow("GET inside a value (changed)") << QByteArray("GET /?state=TARGET HTTP/1.1") << QVariantMap{{"state", "TARGET"}};
        QTest::newRow("HTTP/1.0 (changed)") << QByteArray("GET /?state=s&x=x HTTP/1.0") << QVariantMap{{"state", "s"}, {"x", "x"}};
        // %20 is decoded, but + stays a plus rather than becoming a blank.
        QTest::newRow("encoded blank and plus") << QByteArray("GET /?state=a%20b&p=1+2 HTTP/1.1")
                                                << QVariantMap{{"state", "a b"}, {"p", "1+2"}};
        QTest::newRow("duplicate keys: later wins") << QByteArray("GET /?state=1&state=2 HTTP/1.1") << QVariantMap{{"state", "2"}};
        // Invalid escapes are kept as written rather than dropped.
        QTest::newRow("bad percent-encoding") << QByteArray("GET /?state=%zz%4 HTTP/1.1") << QVariantMap{{"state", "%zz%4"}};
        QTest::newRow("UTF-8 value") << QByteArray("GET /?state=caf%C3%A9 HTTP/1.1") << QVariantMap{{"state", QString::fromUtf8("caf\xC3\xA9")}};
        // Bytes that are not valid UTF-8 are expected to go through the same fromUtf8 conversion
        // that the expectation uses.
        QTest::newRow("binary bytes") << QByteArray("GET /?state=\xff\x01 HTTP/1.1")
                                      << QVariantMap{{"state", QString::fromUtf8("\xff\x01")}};
        QTest::newRow("key without value") << QByteArray("GET /?state HTTP/1.1") << QVariantMap{{"state", ""}};
        // A line that is not a GET still gets the page but emits nothing.
        QTest::newRow("garbage line") << QByteArray("\x01\x02 garbage") << QVariantMap();
    }

    void requestLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QVariantMap, parameters);
        QSignalSpy received(&server, &TavrinEXCloud::ReplyServer::dataReceived);
        // Every row, whether it emits or not, is answered with the same page.
        QCOMPARE(exchange(line + "\r\nHost: x\r\n\r\n"), expectedAnswer());
        // Gives any signal emitted around the close time to be counted.
        QTest::qWait(20);
        if (parameters.isEmpty()) {
            QCOMPARE(received.count(), 0);
            return;
        }
        QCOMPARE(received.count(), 1);
        // The signal's one argument is a QMap<QString, QString>; it is copied into a QVariantMap
        // to compare with the row.
        const auto map = received.first().first().value<QMap<QString, QString>>();
        QVariantMap got;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            got.insert(it.key(), it.value());
        QCOMPARE(got, parameters);
    }

    void brokenConnections_data()
    {
        QTest::addColumn<QByteArray>("sent");
        // The three rows are a request line without CR LF, one of about 9000 bytes (over 8 KiB),
        // and no data at all.
        QTest::newRow("no line end") << QByteArray("GET /?state=s HTTP/1.1");
        QTest::newRow("line over 8 KiB") << "GET /?state=" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n";
        QTest::newRow("silence") << QByteArray();
    }

    // Closed unanswered, within the request-line time-out, with nothing emitted.
    void brokenConnections()
    {
        QFETCH(QByteArray, sent);
        QSignalSpy received(&server, &TavrinEXCloud::ReplyServer::dataReceived);
        // An empty result means the server closed within 3000 ms without sending a byte.
        QCOMPARE(exchange(sent, 3000), QByteArray());
        QCOMPARE(received.count(), 0);
    }

    void listensOnLoopbackOnly()
    {
        const QStringList listeners = listenersOn9999();
        QVERIFY(!listeners.isEmpty());
        for (const QString &address : listeners)
            QVERIFY2(address == "0100007F" || address == "00000000000000000000000001000000", qPrintable(address));
    }

    void notATcpSocket()
    {
        QTest::ignoreMessage(QtDebugMsg, "No socket available");
        // Calling the read slot directly gives it no sending socket, which must be logged rather
        // than crash.
        server.read();
    }

    void portTakenLeavesServerIdle()
    {
        // A server from the other namespace, on the same port, while the shared one still listens.
        DoraVarezoreDuvu::ReplyServer second;
        QTest::ignoreMessage(QtDebugMsg, "Server could not start");
        second.start();
        QVERIFY(!second.isListening());
    }

    void stopAndStartAgain()
    {
        QTest::ignoreMessage(QtDebugMsg, "Stopping the Server...");
        server.stop();
        // After stop the connect is refused, so exchange returns its no-connection marker.
        QCOMPARE(exchange("GET / HTTP/1.1\r\n\r\n"), QByteArray("<no connection>"));
        QTest::ignoreMessage(QtDebugMsg, "Server started!");
        // The same object can start again and answers as before.
        server.start();
        QCOMPARE(exchange("GET / HTTP/1.1\r\n\r\n"), expectedAnswer());
    }

    void metaObjectsNameTheirNamespace()
    {
        QCOMPARE(QString(DoraVarezoreDuvu::ReplyServer::staticMetaObject.className()), QStringLiteral("DoraVarezoreDuvu::ReplyServer"));
        QCOMPARE(QString(TavrinEXCloud::ReplyServer::staticMetaObject.className()), QStringLiteral("TavrinEXCloud::ReplyServer"));
    }
};

TAVRIN_TEST_CORE_MAIN(TestReplyServer)
#include "test_replyserver.moc"
