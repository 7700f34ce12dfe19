// One link over loopback against a peer of our own making that writes and
// reads raw bytes.
#include "network/connection.h"
#include "network/peerlog.h"
#include "peertestkit.h"
#include "testenvironment.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// Accepts plain sockets (for outgoing links) or wraps each accepted socket in
// an incoming link.
class LinkServer : public QTcpServer
{
public:
    // With wrap set, each accepted socket becomes a Connection owned by the server; otherwise it
    // is queued as a plain QTcpSocket for nextPendingConnection(), so the test itself plays the
    // far end of an outgoing link.
    explicit LinkServer(bool wrap)
        : wrapInLinks(wrap)
    {
        // Listens without a port, so the system picks a free one; tests read it back through
        // serverPort().
        listen(QHostAddress::Any);
    }
    // QPointer entries turn null once a Connection is deleted, so a test that deletes or loses a
    // link never holds a dangling pointer here.
    QList<QPointer<Connection>> links;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (wrapInLinks) {
            // The server is the parent, so every wrapped link is destroyed with the server at the
            // end of the test.
            links.append(new Connection(descriptor, this));
        } else {
            auto *socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
            // Queued only, so a test must call nextPendingConnection() to get this socket.
            addPendingConnection(socket);
        }
    }

private:
    bool wrapInLinks;
};

// Counts log lines containing "dropped:" while countDroppedLines is installed; init() resets it
// for each test.
int g_droppedLines = 0;
// Holds the handler that was active before countDroppedLines, so messages still reach it and it
// can be reinstalled afterwards.
QtMessageHandler g_previousHandler = nullptr;

void countDroppedLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A plain substring test, so one log line counts once however many times the marker appears in
    // it.
    if (message.contains(QLatin1String("dropped:")))
        ++g_droppedLines;
    g_previousHandler(type, context, message);
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void outgoingLinkOpensWithItsGreeting();
    void incomingLinkGreetsOnlyAfterThePeer();
    void answersEveryPingWithAPong();
    void writesMessagesAsOnePairMaps();
    void refusesEmptyAndOversizedTexts();
    void deliversATextSplitOverSegmentsOnce();
    void decodesLongTextsWholeAndInOrder_data();
    void decodesLongTextsWholeAndInOrder();
    void typeThreeAfterTheGreetingIsAMessage();
    void nullGreetingNamesTheLinkFromItsAddress();
    void pongClock_data();
    void pongClock();
    void dropsAMessageLeftIncomplete();
    void dropsAPeerThatNeverGreets();
    void dropsMalformedInputAndLogsOnce();
    void disconnectsWhenThePeerClosesItsArray();
    void closesItsArrayWhenDestroyed();
    void dropsAPeerThatStopsReading();

private:
    // An incoming link from a raw peer that has sent its greeting.
    Connection *readyIncomingLink(LinkServer &server, RawPeer &peer, const QByteArray &greeting = "peer");

    PeerLinkTimings defaults;
};

void TestConnection::initTestCase()
{
    // QSignalSpy can only record arguments of registered types, and the tests read newMessage's
    // first argument back with value<Connection::DataType>().
    qRegisterMetaType<Connection::DataType>();
}

void TestConnection::init()
{
    // The timings in force before the test, which cleanup() puts back, so one test's faster
    // timeouts never leak into the next.
    defaults = Connection::timings();
    // No pings unless a test asks for them: on a busy machine a link's
    // first ping could otherwise land among the bytes a test compares.
    PeerLinkTimings quiet = defaults;
    // One hour, longer than any test runs; pongClock and the timeout tests start from this value
    // and change only the fields they need.
    quiet.pingIntervalMs = 3600000;
    Connection::setTimingsForTesting(quiet);
    // Reset here so dropsMalformedInputAndLogsOnce sees only the lines its own input causes.
    g_droppedLines = 0;
    // Clears the peer log's memory between tests, so what one test logs does not depend on what
    // earlier tests logged.
    PeerLog::instance().forgetForTesting();
}

void TestConnection::cleanup()
{
    Connection::setTimingsForTesting(defaults);
}

Connection *TestConnection::readyIncomingLink(LinkServer &server, RawPeer &peer, const QByteArray &greeting)
{
    // Returns nullptr at every failed step, so callers only need QVERIFY(link) to stop the test.
    if (!peer.connectTo(server.serverPort()))
        return nullptr;
    // The link is created in incomingConnection, which runs from the event loop after the peer
    // connects, so the server's list must be polled.
    if (!QTest::qWaitFor([&] { return !server.links.isEmpty(); }, 5000))
        return nullptr;
    Connection *link = server.links.last();
    QSignalSpy ready(link, &Connection::readyForUse);
    peer.write(Cbor::greeting(greeting));
    // wait() can time out even though the spy already caught the signal, which happens when
    // readyForUse fired while the greeting was being handled, so an empty spy is the only failure.
    if (!ready.wait(5000) && ready.isEmpty())
        return nullptr;
    // The link's own greeting, so that tests see only what follows it.
    const QByteArray own = QByteArray::fromHex("9fa103") + Cbor::text(Connection::greetingText().toUtf8());
    // Waiting for these bytes lets callers take peer.received().size() as the offset where their
    // own traffic begins.
    if (!peer.waitForReceived(own.size()))
        return nullptr;
    return link;
}

void TestConnection::outgoingLinkOpensWithItsGreeting()
{
    LinkServer server(false);
    Connection link;
    QSignalSpy ready(&link, &Connection::readyForUse);
    link.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    RawPeer peer;
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    // Bytes may arrive in pieces; the short wait below lets the rest of the greeting come in
    // before readAll() compares the whole of it.
    QVERIFY(QTest::qWaitFor([&] { return accepted->bytesAvailable() > 0; }, 5000));
    QTest::qWait(50);

    const QByteArray expected = QByteArray::fromHex("9fa103") + Cbor::text(Connection::greetingText().toUtf8());
    QCOMPARE(accepted->readAll(), expected);
    QVERIFY(Connection::greetingText().startsWith(QLatin1String("Tavrin Integration: ")));
    QVERIFY(link.isGreetingMessageSent());
    // The link has sent its greeting but not yet heard the peer's, so it is not ready.
    QCOMPARE(link.connectionState(), AwaitingStream);

    accepted->write(Cbor::greeting("Tavrin Integration: other"));
    QVERIFY(ready.wait(5000));
    QCOMPARE(link.connectionState(), Ready);
    QCOMPARE(link.peerGreeting(), QStringLiteral("Tavrin Integration: other"));
    // The name is the peer's greeting, "@", the peer's address and the port it was reached on.
    QCOMPARE(link.name(), QStringLiteral("Tavrin Integration: other@127.0.0.1:%1").arg(server.serverPort()));
}

void TestConnection::incomingLinkGreetsOnlyAfterThePeer()
{
    LinkServer server(true);
    RawPeer peer;
    QVERIFY(peer.connectTo(server.serverPort()));
    QVERIFY(QTest::qWaitFor([&] { return !server.links.isEmpty(); }, 5000));
    // A grace period long enough for any early write to arrive; the link must stay silent until
    // the peer greets.
    QTest::qWait(100);
    QCOMPARE(peer.received(), QByteArray());

    Connection *link = server.links.last();
    QSignalSpy ready(link, &Connection::readyForUse);
    peer.write(Cbor::greeting("till-3"));
    QVERIFY(ready.wait(5000));
    const QByteArray expected = QByteArray::fromHex("9fa103") + Cbor::text(Connection::greetingText().toUtf8());
    QVERIFY(peer.waitForReceived(expected.size()));
    QCOMPARE(peer.received(), expected);
    // The server listens dual-stack: the IPv4 peer is named without "::ffff:".
    QCOMPARE(link->name(), QStringLiteral("till-3@127.0.0.1:%1").arg(peer.socket.localPort()));
}

void TestConnection::answersEveryPingWithAPong()
{
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    const qsizetype greetingSize = peer.received().size();
    peer.write(Cbor::nullMessage(1) + Cbor::nullMessage(1) + Cbor::nullMessage(1));
    // Three pings in one write must bring three replies; the expected bytes are the same
    // three-byte reply repeated, 9 bytes in all.
    QVERIFY(peer.waitForReceived(greetingSize + 9));
    QCOMPARE(peer.received().mid(greetingSize), QByteArray::fromHex("a102f6a102f6a102f6"));
}

void TestConnection::writesMessagesAsOnePairMaps()
{
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    const qsizetype greetingSize = peer.received().size();
    QVERIFY(link->sendMessage(36, QStringLiteral("true|Tavrin Integration is active")));
    QVERIFY(link->sendMessage(17, QStringLiteral("false")));
    // Each message is a fixed prefix per type followed by Cbor::text of its body; type 36 and type
    // 17 get different prefixes.
    const QByteArray expected = QByteArray::fromHex("a11824") + Cbor::text("true|Tavrin Integration is active")
                                + QByteArray::fromHex("a111") + Cbor::text("false");
    QVERIFY(peer.waitForReceived(greetingSize + expected.size()));
    QCOMPARE(peer.received().mid(greetingSize), expected);
}

void TestConnection::refusesEmptyAndOversizedTexts()
{
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    QVERIFY(!link->sendMessage(35, QString()));
    // maxTextBytes + 1 ASCII characters are also maxTextBytes + 1 bytes, one over the cap.
    QVERIFY(!link->sendMessage(37, QString(PeerLinkReader::maxTextBytes + 1, QLatin1Char('x'))));
    // Three UTF-8 bytes each: within the cap in characters, beyond it in bytes.
    QVERIFY(!link->sendMessage(37, QString(PeerLinkReader::maxTextBytes / 2, QChar(0x20AC))));
    const qsizetype before = peer.received().size();
    QTest::qWait(100);
    // None of the three refusals may have written anything to the peer.
    QCOMPARE(peer.received().size(), before);

    // A link whose own greeting is not out yet writes nothing either.
    Connection unconnected;
    // Never connected, so its greeting was never sent and sendMessage fails.
    QVERIFY(!unconnected.sendMessage(35, QStringLiteral("?")));
}

void TestConnection::deliversATextSplitOverSegmentsOnce()
{
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    QSignalSpy messages(link, &Connection::newMessage);
    const QByteArray text(5000, 'q');
    const QByteArray message = Cbor::message(37, text);
    // The 3-byte split lands inside the message header; the pauses make each piece likely to
    // arrive as its own read.
    peer.write(message.left(3));
    QTest::qWait(50);
    peer.write(message.mid(3, 2000));
    QTest::qWait(50);
    // Everything from byte 2003 on, after the first 3 bytes and the next 2000.
    peer.write(message.mid(2003));
    QVERIFY(messages.wait(5000));
    // Extra time in which a second, duplicate delivery would show up before the count is checked.
    QTest::qWait(50);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0][0].value<Connection::DataType>(), Connection::DataType(37));
    QCOMPARE(messages[0][1].toString(), QString::fromLatin1(text));
}

void TestConnection::decodesLongTextsWholeAndInOrder_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // 524288 copies of a two-byte character, exactly 1 MiB of UTF-8.
    QTest::newRow("1 MiB of two-byte characters") << QByteArray("\xc3\xa9").repeated(512 * 1024) << true;
    QTest::newRow("1 MiB with a broken sequence in the middle")
        << QByteArray(512 * 1024, 'a') + "\xc3(" + QByteArray(512 * 1024, 'a') << false;
}

void TestConnection::decodesLongTextsWholeAndInOrder()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    QSignalSpy messages(link, &Connection::newMessage);
    // Both messages go out in one write, so the second is only delivered if the reader finds where
    // the long first one ends.
    peer.write(Cbor::message(37, text) + Cbor::message(35, "after"));
    if (valid) {
        QTRY_COMPARE(messages.size(), 2);
        QCOMPARE(messages[0][1].toString(), QString::fromUtf8(text));
        QCOMPARE(messages[1][1].toString(), QStringLiteral("after"));
    } else {
        // An invalid text drops the link, and neither that text nor the "after" message that
        // followed it is delivered.
        QVERIFY(peer.waitForDisconnected(5000));
        QCOMPARE(messages.size(), 0);
    }
}

void TestConnection::typeThreeAfterTheGreetingIsAMessage()
{
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    QSignalSpy messages(link, &Connection::newMessage);
    peer.write(Cbor::message(3, "hello again"));
    QVERIFY(messages.wait(5000));
    // Once the link is Ready, type 3 arrives as an ordinary message of type Greeting and leaves
    // the state unchanged.
    QCOMPARE(messages[0][0].value<Connection::DataType>(), Connection::Greeting);
    QCOMPARE(link->connectionState(), Ready);
}

void TestConnection::nullGreetingNamesTheLinkFromItsAddress()
{
    LinkServer server(true);
    RawPeer peer;
    QVERIFY(peer.connectTo(server.serverPort()));
    QVERIFY(QTest::qWaitFor([&] { return !server.links.isEmpty(); }, 5000));
    Connection *link = server.links.last();
    QSignalSpy ready(link, &Connection::readyForUse);
    // A null body in place of the greeting text still makes the link ready, with an empty
    // greeting.
    peer.write(Cbor::streamStart() + Cbor::nullMessage(3));
    QVERIFY(ready.wait(5000));
    QCOMPARE(link->peerGreeting(), QString());
    // With an empty greeting the name starts directly with "@".
    QCOMPARE(link->name(), QStringLiteral("@127.0.0.1:%1").arg(peer.socket.localPort()));
}

void TestConnection::pongClock_data()
{
    QTest::addColumn<bool>("answersPings");
    QTest::newRow("peer answers no ping: dropped") << false;
    QTest::newRow("peer answers every ping: kept") << true;
}

void TestConnection::pongClock()
{
    QFETCH(bool, answersPings);
    PeerLinkTimings fast = Connection::timings();
    // Pings every 100 ms with a 600 ms pong deadline; the loop below runs up to 1500 ms, well past
    // that deadline.
    fast.pingIntervalMs = 100;
    fast.pongTimeoutMs = 600;
    Connection::setTimingsForTesting(fast);

    LinkServer server(true);
    RawPeer peer;
    QVERIFY(readyIncomingLink(server, peer));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500 && peer.socket.state() == QAbstractSocket::ConnectedState) {
        if (answersPings)
            peer.write(Cbor::nullMessage(2));
        QTest::qWait(100);
    }
    if (answersPings) {
        QCOMPARE(peer.socket.state(), QAbstractSocket::ConnectedState);
        return;
    }
    QVERIFY(peer.waitForDisconnected(5000));
    // The drop must not come before the pong deadline, allowing some scheduling slack below 600
    // ms.
    QVERIFY2(clock.elapsed() >= 500, qPrintable(QString::number(clock.elapsed())));
    // Pings went out until then.
    int pings = 0;
    for (const auto &message : peer.messages())
        pings += message.first == 1 ? 1 : 0;
    QVERIFY(pings >= 4);
}

void TestConnection::dropsAMessageLeftIncomplete()
{
    PeerLinkTimings fast = Connection::timings();
    // The link must give up on a message that stays unfinished for 300 ms.
    fast.transferTimeoutMs = 300;
    Connection::setTimingsForTesting(fast);

    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    // Six bytes: the header and a few bytes of the text, which never completes.
    peer.write(Cbor::message(37, "half a message").left(6));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(peer.waitForDisconnected(5000));
    // Checked against 250 rather than 300 to allow for timer slack.
    QVERIFY(clock.elapsed() >= 250);
}

void TestConnection::dropsAPeerThatNeverGreets()
{
    PeerLinkTimings fast = Connection::timings();
    // A link that has not heard the peer's greeting within 300 ms is dropped, incoming or
    // outgoing.
    fast.greetingTimeoutMs = 300;
    Connection::setTimingsForTesting(fast);

    LinkServer server(true);
    RawPeer peer;
    QVERIFY(peer.connectTo(server.serverPort()));
    // This peer never writes anything, so only the greeting deadline can close the link.
    QVERIFY(peer.waitForDisconnected(5000));

    // The same for an outgoing link whose peer accepts and stays silent.
    LinkServer silent(false);
    Connection link;
    link.connectToHost(QHostAddress::LocalHost, silent.serverPort());
    QVERIFY(QTest::qWaitFor([&] { return link.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

void TestConnection::dropsMalformedInputAndLogsOnce()
{
    g_previousHandler = qInstallMessageHandler(countDroppedLines);
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    QSignalSpy messages(link, &Connection::newMessage);
    // A good message, then a map of two pairs, then more of everything.
    peer.write(Cbor::message(35, "?") + QByteArray::fromHex("a20e61780f6179") + QByteArray(4000, char(0xA2)));
    QVERIFY(peer.waitForDisconnected(5000));
    // Late log lines are still counted before the old handler is restored.
    QTest::qWait(50);
    qInstallMessageHandler(g_previousHandler);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(g_droppedLines, 1);
}

void TestConnection::disconnectsWhenThePeerClosesItsArray()
{
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    QSignalSpy disconnected(link, &QAbstractSocket::disconnected);
    // Ending the stream from the peer's side makes the link disconnect.
    peer.write(Cbor::streamEnd());
    QVERIFY(disconnected.wait(5000));
}

void TestConnection::closesItsArrayWhenDestroyed()
{
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    const qsizetype before = peer.received().size();
    delete link;
    // Deleting the link writes exactly one more byte, the end of the stream, and nothing after it.
    QVERIFY(peer.waitForReceived(before + 1));
    QCOMPARE(peer.received().right(1), Cbor::streamEnd());
    QCOMPARE(peer.received().size(), before + 1);
}

void TestConnection::dropsAPeerThatStopsReading()
{
    LinkServer server(true);
    RawPeer peer;
    Connection *link = readyIncomingLink(server, peer);
    QVERIFY(link);
    QPointer<Connection> guard(link);
    // The raw peer stops taking bytes from the kernel; the link's unsent
    // bytes pile up until it gives the peer up.
    peer.socket.setReadBufferSize(1);
    // Just under the text cap, so each send is accepted on length and only the backlog can make it
    // fail.
    const QString text(PeerLinkReader::maxTextBytes - 16, QLatin1Char('w'));
    bool refused = false;
    for (int i = 0; i < 64 && !refused; ++i) {
        // At most 64 sends of almost maxTextBytes each; the loop stops at the first refusal, and
        // the short wait lets the link try to flush.
        refused = !link->sendMessage(37, text);
        QTest::qWait(5);
    }
    QVERIFY(refused);
    // The refusal comes with the link disconnected, not merely with a full buffer.
    QCOMPARE(link->state(), QAbstractSocket::UnconnectedState);
}

TAVRIN_TEST_CORE_MAIN(TestConnection)
#include "test_connection.moc"
