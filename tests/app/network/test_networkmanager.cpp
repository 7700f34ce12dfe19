// The manager's registry over loopback: counting, sending, delivering,
// settings, switching discovery off and on, and discovery itself.
#include "client.h"
#include "network/discoverydatagram.h"
#include "network/networklistener.h"
#include "network/networkmanager.h"
#include "network/peermanager.h"
#include "peertestkit.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

// Settings key holding the stored networking flag; tests write it before building a manager to
// switch discovery on, and read it back to check what the manager stored.
const QString networkingKey = QStringLiteral("Integration/tavrinIntegrationNetworkingActive");
// Settings key for the highest peer count ever seen, which the manager stores and reads back when
// the next manager starts.
const QString maxSeenKey = QStringLiteral("Integration/maxConnectionsSeen");

// Listener that appends each delivery to a journal shared with other listeners, so one list shows
// the order in which messages reached every listener.
class RecordingListener : public NetworkListener
{
public:
    RecordingListener(QString name, QStringList *journal)
        : name(std::move(name))
        , journal(journal)
    {
    }
    void onNetworkMessage(int type, QString text) override
    {
        // Entries read "name:type:text", such as "handler:16:?", so a whole delivery sequence can
        // be compared with one QStringList.
        journal->append(QStringLiteral("%1:%2:%3").arg(name).arg(type).arg(text));
        // Runs after the entry is recorded, so a test can act in the middle of a delivery, such as
        // deleting the next listener.
        if (onMessage)
            onMessage();
    }
    QString name;
    QStringList *journal;
    std::function<void()> onMessage;
};

// Each call opens its own settings object and closes it when the unique_ptr goes, so a read sees
// what the manager has stored by then.
QVariant storedValue(const QString &key)
{
    std::unique_ptr<QSettings> settings(AppSettings::open());
    return settings->value(key);
}

// Writes through a settings object of its own, closed at return, so a manager built afterwards
// reads the new value.
void store(const QString &key, const QVariant &value)
{
    std::unique_ptr<QSettings> settings(AppSettings::open());
    settings->setValue(key, value);
}

// Counts every live Connection through the static count, so links still greeting, failed attempts
// and dropped links waiting for deferred deletion all count, unlike connectionsCount().
int linksOf(const NetworkManager &)
{
    return Connection::liveCount();
}

} // namespace

// Runs a NetworkManager over loopback against raw peers and discovery datagrams, and checks its
// counting, sending, delivery, settings and discovery.
class TestNetworkManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartWritesItsSettings();
    void countsOnePeerPerGreeting();
    void droppingOneLinkKeepsThePeerCounted();
    void droppedPeerLeavesAtOnceAndIsDeletedLater();
    void maxConnectionsSeenNeverDecreases();
    void sendsEachMessageOnceToEveryCountedPeer();
    void deliversToListenersInRegistrationOrder();
    void listenerRemovedDuringDeliveryIsNotCalled();
    void listenerBornBeforeTheManagerIsNotRegistered();
    void peerPollRequestReachesTheListenersWhole();
    void networkingOffStillAcceptsLinks();
    void deactivateAndActivate();
    void closesIncomingLinksBeyondTheCap();
    void discoveryLinksTwoAgentsOnLoopback();
    void ignoresItsOwnAnnouncement();
    void disposesOfFailedOutgoingLinks();
    void doesNotRepeatAnAttemptUnderWay();
    void ignoresGarbageDatagrams();
    void clientCreatesAndPublishesTheManager();

private:
    // A raw peer that has greeted the manager and is registered.
    RawPeer *greetedPeer(NetworkManager &manager, const QByteArray &greeting);
    // Sends the discovery datagram for a port to the loopback discovery port the given number of
    // times.
    void announce(quint16 port, int times = 1);

    // Link timings as they were at start, restored after each test that changes them.
    PeerLinkTimings defaults;
    // Raw peers made by a test, deleted in cleanup even when greetedPeer returned nullptr for
    // them.
    QList<RawPeer *> peers;
};

void TestNetworkManager::initTestCase()
{
    // Captured once, before any test alters the timings.
    defaults = Connection::timings();
}

void TestNetworkManager::init()
{
    startManagerTest(defaults);
}

void TestNetworkManager::cleanup()
{
    // The raw peers are deleted before waiting for the live count, so their ends of any remaining
    // link are closed first.
    qDeleteAll(peers);
    peers.clear();
    // Every link of the test is gone, whatever ended it.
    QTRY_COMPARE(Connection::liveCount(), 0);
    // Restored only after every link is gone, so links of this test are disposed of under the
    // timings it set.
    Connection::setTimingsForTesting(defaults);
}

// Connects over loopback, sends the greeting and waits up to 5 s until the manager knows a link
// from the peer's local port; on failure it returns nullptr, and the peer stays in the list for
// cleanup.
RawPeer *TestNetworkManager::greetedPeer(NetworkManager &manager, const QByteArray &greeting)
{
    auto *peer = new RawPeer;
    peers.append(peer);
    if (!peer->connectTo(manager.serverPort()))
        return nullptr;
    peer->write(Cbor::greeting(greeting));
    // The manager knows each link by address and port, so the local port identifies this peer's
    // link.
    const quint16 port = peer->socket.localPort();
    // hasConnection is true for a registered link even when its greeting matches an already
    // counted peer, as the tests on two till-1 links rely on.
    if (!QTest::qWaitFor([&] { return manager.hasConnection(QHostAddress::LocalHost, port); }, 5000))
        return nullptr;
    return peer;
}

// A fresh unbound socket is used, so each announcement comes from loopback on an ephemeral port.
void TestNetworkManager::announce(quint16 port, int times)
{
    QUdpSocket sender;
    for (int i = 0; i < times; ++i)
        sender.writeDatagram(DiscoveryDatagram::encode(port), QHostAddress::LocalHost, PeerManager::discoveryPort());
}

void TestNetworkManager::firstStartWritesItsSettings()
{
    std::unique_ptr<QSettings>(AppSettings::open())->clear();
    NetworkManager manager(nullptr);
    // toInt() gives 0 for a missing key as well, so the next check makes sure the 0 was really
    // written.
    QCOMPARE(storedValue(maxSeenKey).toInt(), 0);
    QVERIFY(storedValue(maxSeenKey).isValid());
    QCOMPARE(storedValue(networkingKey).toBool(), true);
    QVERIFY(manager.networkingActive());
    QVERIFY(manager.isDiscovering());
    QVERIFY(manager.serverPort() != 0);
    QCOMPARE(NetworkManager::instance(), &manager);
}

// Peers are counted by greeting: two links greeting "till-1" make one peer, so the count goes 1
// then 2, and names read "greeting@address:port" of the first link.
void TestNetworkManager::countsOnePeerPerGreeting()
{
    NetworkManager manager(nullptr);
    QSignalSpy counts(&manager, &NetworkManager::connectionsCountChanged);
    RawPeer *first = greetedPeer(manager, "Tavrin Integration: till-1");
    QVERIFY(first);
    QVERIFY(greetedPeer(manager, "Tavrin Integration: till-1"));
    RawPeer *other = greetedPeer(manager, "Tavrin Integration: till-2");
    QVERIFY(other);

    QCOMPARE(manager.connectionsCount(), 2);
    QCOMPARE(manager.connectionNames(),
             QStringList({QStringLiteral("Tavrin Integration: till-1@127.0.0.1:%1").arg(first->socket.localPort()),
                          QStringLiteral("Tavrin Integration: till-2@127.0.0.1:%1").arg(other->socket.localPort())}));
    // The second link to till-1 changes neither the count nor the names.
    QCOMPARE(counts.size(), 2);
    // Only two emissions: the second till-1 link emitted nothing.
    QCOMPARE(counts[0][0].toInt(), 1);
    QCOMPARE(counts[1][0].toInt(), 2);
}

// Aborting the counted link of a peer hands the count to its other link: the name switches to the
// spare's port and the count never shows 0.
void TestNetworkManager::droppingOneLinkKeepsThePeerCounted()
{
    NetworkManager manager(nullptr);
    RawPeer *counted = greetedPeer(manager, "Tavrin Integration: till-1");
    RawPeer *spare = greetedPeer(manager, "Tavrin Integration: till-1");
    QVERIFY(counted && spare);
    QCOMPARE(manager.connectionsCount(), 1);

    QSignalSpy counts(&manager, &NetworkManager::connectionsCountChanged);
    counted->socket.abort();
    QTRY_COMPARE(manager.connectionNames(),
                 QStringList(QStringLiteral("Tavrin Integration: till-1@127.0.0.1:%1").arg(spare->socket.localPort())));
    QCOMPARE(manager.connectionsCount(), 1);
    // There may be no emission at all; any that happens must still report 1.
    for (const auto &emitted : qAsConst(counts))
        QCOMPARE(emitted[0].toInt(), 1);
    // The remaining link is still registered and still sent to.
    QVERIFY(manager.hasConnection(QHostAddress::LocalHost, spare->socket.localPort()));
    manager.sendMessage(35, QStringLiteral("still there?"));
    // The message reaches the spare, which is now the link sent to for till-1.
    QTRY_COMPARE(spare->messages().size(), 1);
}

void TestNetworkManager::droppedPeerLeavesAtOnceAndIsDeletedLater()
{
    // Deferred deletion is slowed to 500 ms so the gap between leaving the count and being deleted
    // can be measured.
    PeerLinkTimings slower = Connection::timings();
    slower.disposalDelayMs = 500;
    Connection::setTimingsForTesting(slower);

    NetworkManager manager(nullptr);
    RawPeer *peer = greetedPeer(manager, "Tavrin Integration: till-1");
    QVERIFY(peer);
    QCOMPARE(Connection::liveCount(), 1);
    QSignalSpy counts(&manager, &NetworkManager::connectionsCountChanged);
    peer->socket.disconnectFromHost();
    QVERIFY(counts.wait(5000));
    QCOMPARE(counts.last()[0].toInt(), 0);
    QCOMPARE(manager.connectionNames(), QStringList());
    // The peer has left the count, but its Connection still lives until the disposal delay ends.
    QCOMPARE(Connection::liveCount(), 1);
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE(Connection::liveCount(), 0);
    // 400 rather than 500 ms leaves slack for the time spent between the disconnect and starting
    // the clock.
    QVERIFY(clock.elapsed() >= 400);
}

// The inner scope ends the first manager, so the second must take the maximum of 3 from settings,
// not from memory.
void TestNetworkManager::maxConnectionsSeenNeverDecreases()
{
    {
        NetworkManager manager(nullptr);
        QSignalSpy maxima(&manager, &NetworkManager::maxConnectionsSeenChanged);
        RawPeer *a = greetedPeer(manager, "a");
        RawPeer *b = greetedPeer(manager, "b");
        QVERIFY(a && b && greetedPeer(manager, "c"));
        QCOMPARE(manager.maxConnectionsSeen(), 3);
        // One emission per new peer: 1, 2 and 3; dropping to one peer later emits no lower
        // maximum.
        QCOMPARE(maxima.size(), 3);
        a->socket.abort();
        b->socket.abort();
        QTRY_COMPARE(manager.connectionsCount(), 1);
        QCOMPARE(manager.maxConnectionsSeen(), 3);
        QCOMPARE(storedValue(maxSeenKey).toInt(), 3);
    }
    NetworkManager again(nullptr);
    QCOMPARE(again.maxConnectionsSeen(), 3);
}

// Every counted peer gets each message once: till-1's two links count as one peer, so only one of
// them receives.
void TestNetworkManager::sendsEachMessageOnceToEveryCountedPeer()
{
    NetworkManager manager(nullptr);
    RawPeer *first = greetedPeer(manager, "till-1");
    RawPeer *second = greetedPeer(manager, "till-1");
    RawPeer *other = greetedPeer(manager, "till-2");
    QVERIFY(first && second && other);

    manager.sendMessage(36, QStringLiteral("true|Tavrin Integration is active"));
    // An empty text of type 34 is expected to reach no peer, as the expected lists below show.
    manager.sendMessage(34, QString()); // nothing
    const QList<QPair<int, QString>> expected = {{36, QStringLiteral("true|Tavrin Integration is active")}};
    QTRY_COMPARE(other->messages(), expected);
    QTRY_COMPARE(first->messages().size() + second->messages().size(), 1);
    // Gives a duplicate or late send time to arrive before the exact checks.
    QTest::qWait(100);
    // The copy for till-1 goes to its first link and none to the second.
    QCOMPARE(first->messages(), expected);
    QCOMPARE(second->messages(), {});
    QCOMPARE(other->messages(), expected);
}

// Listeners receive in the order they were built, each message reaching all three before the next
// message starts.
void TestNetworkManager::deliversToListenersInRegistrationOrder()
{
    NetworkManager manager(nullptr);
    QStringList journal;
    RecordingListener handler(QStringLiteral("handler"), &journal);
    RecordingListener clear(QStringLiteral("clear"), &journal);
    RecordingListener lots(QStringLiteral("lots"), &journal);
    RawPeer *peer = greetedPeer(manager, "till-1");
    QVERIFY(peer);
    // Three messages go out, but only six entries are expected: the null message of type 1 reaches
    // no listener, while type 3 arrives as an ordinary message.
    peer->write(Cbor::message(16, "?") + Cbor::message(3, "greeting again") + Cbor::nullMessage(1));
    QTRY_COMPARE(journal.size(), 6);
    QCOMPARE(journal, QStringList({"handler:16:?", "clear:16:?", "lots:16:?", "handler:3:greeting again",
                                   "clear:3:greeting again", "lots:3:greeting again"}));
}

// A listener deleted by an earlier listener during the same delivery must not be called for that
// message.
void TestNetworkManager::listenerRemovedDuringDeliveryIsNotCalled()
{
    NetworkManager manager(nullptr);
    QStringList journal;
    auto *first = new RecordingListener(QStringLiteral("first"), &journal);
    auto *second = new RecordingListener(QStringLiteral("second"), &journal);
    // Sets the captured pointer to nullptr after deleting, so nothing else touches the freed
    // listener.
    first->onMessage = [&second] { delete second; second = nullptr; };
    RawPeer *peer = greetedPeer(manager, "till-1");
    QVERIFY(peer);
    peer->write(Cbor::message(35, "?"));
    QTRY_COMPARE(journal, QStringList("first:35:?"));
    // Waits in case a call to the deleted listener would come later.
    QTest::qWait(50);
    QCOMPARE(journal, QStringList("first:35:?"));
    // The first listener was created with new and is deleted here, while no delivery runs.
    delete first;
}

// A listener built while no manager exists is never registered, and destroying it after the
// manager is gone must not fail.
void TestNetworkManager::listenerBornBeforeTheManagerIsNotRegistered()
{
    QStringList journal;
    QVERIFY(!NetworkManager::instance());
    // Built before any manager exists, so the journal must hold only the late listener's entry.
    RecordingListener early(QStringLiteral("early"), &journal);
    {
        NetworkManager manager(nullptr);
        RecordingListener late(QStringLiteral("late"), &journal);
        RawPeer *peer = greetedPeer(manager, "till-1");
        QVERIFY(peer);
        peer->write(Cbor::message(35, "?"));
        QTRY_COMPARE(journal, QStringList("late:35:?"));
    }
    // Destroyed after the manager: nothing to unregister from, and no crash.
    QVERIFY(!NetworkManager::instance());
}

// A message split after five bytes, with 30 ms between the parts, must reach the listener once and
// whole.
void TestNetworkManager::peerPollRequestReachesTheListenersWhole()
{
    NetworkManager manager(nullptr);
    QStringList journal;
    RecordingListener handler(QStringLiteral("handler"), &journal);
    RawPeer *peer = greetedPeer(manager, "till-1");
    QVERIFY(peer);
    const QByteArray request = "|Mon Mar 4 00:00:00 2024|false";
    const QByteArray message = Cbor::message(14, request);
    peer->write(message.left(5));
    QTest::qWait(30);
    peer->write(message.mid(5));
    QTRY_COMPARE(journal, QStringList(QStringLiteral("handler:14:") + QString::fromLatin1(request)));
}

// With the stored flag false, as checked below, the manager does not discover but still accepts
// and counts an incoming peer.
void TestNetworkManager::networkingOffStillAcceptsLinks()
{
    NetworkManager manager(nullptr);
    QVERIFY(!manager.networkingActive());
    QVERIFY(!manager.isDiscovering());
    QCOMPARE(storedValue(networkingKey).toBool(), false);
    QVERIFY(greetedPeer(manager, "till-1"));
    QCOMPARE(manager.connectionsCount(), 1);
}

// Deactivating drops every peer with a single count change to 0 and stops discovery; activating
// resumes discovery, and peers can link again.
void TestNetworkManager::deactivateAndActivate()
{
    store(networkingKey, true);
    NetworkManager manager(nullptr);
    QVERIFY(manager.isDiscovering());
    RawPeer *peer = greetedPeer(manager, "till-1");
    QVERIFY(peer);
    QSignalSpy counts(&manager, &NetworkManager::connectionsCountChanged);
    manager.deactivateNetworking();
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts[0][0].toInt(), 0);
    QCOMPARE(manager.connectionsCount(), 0);
    QVERIFY(!manager.isDiscovering());
    // The manager closes the peer's socket, so its end sees the disconnect.
    QVERIFY(peer->waitForDisconnected());
    // Neither changes the stored flag.
    QVERIFY(manager.networkingActive());
    QCOMPARE(storedValue(networkingKey).toBool(), true);

    manager.activateNetworking();
    QVERIFY(manager.isDiscovering());
    QVERIFY(greetedPeer(manager, "till-1"));
    QCOMPARE(manager.connectionsCount(), 1);
}

// More silent links than the unready cap arrive from distinct addresses; the manager keeps exactly
// the cap and closes exactly the ten beyond it.
void TestNetworkManager::closesIncomingLinksBeyondTheCap()
{
    NetworkManager manager(nullptr);
    QList<RawPeer *> silent;
    for (int i = 0; i < NetworkManager::maxUnreadyLinks + 10; ++i) {
        auto *peer = new RawPeer;
        peers.append(peer);
        // From hosts of their own (loopback has 127.0.0.0/8), or the cap of
        // links per address would close them first.
        QVERIFY(peer->socket.bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(i + 1))));
        // Without waiting: the server accepts only while the loop runs.
        peer->socket.connectToHost(QHostAddress::LocalHost, manager.serverPort());
        silent.append(peer);
        // Lets the event loop run so the server accepts each link in turn.
        QTest::qWait(2);
    }
    QTRY_COMPARE(linksOf(manager), NetworkManager::maxUnreadyLinks);
    const auto closed = [&silent] {
        int count = 0;
        for (RawPeer *peer : qAsConst(silent))
            count += peer->socket.state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        return count;
    };
    // The refused ones see their close; then nothing more goes.
    QTRY_COMPARE_WITH_TIMEOUT(closed(), 10, 30000);
    // Checks that the count of closed links stays at ten and no held link is closed later.
    QTest::qWait(200);
    QCOMPARE(closed(), 10);
}

// Two agents on one machine find each other by discovery, and each counts the other once.
void TestNetworkManager::discoveryLinksTwoAgentsOnLoopback()
{
    store(networkingKey, true);
    NetworkManager first(nullptr);
    NetworkManager second(nullptr);
    // Two agents on one machine greet alike: each counts the other once,
    // however many links the two announcements opened.
    QTRY_VERIFY_WITH_TIMEOUT(first.connectionsCount() == 1 && second.connectionsCount() == 1, 10000);
    // The counted name's part before '@' is the greeting text both agents send.
    QCOMPARE(first.connectionNames().value(0).section(QLatin1Char('@'), 0, 0), Connection::greetingText());
    QVERIFY(first.hasConnection(QHostAddress::LocalHost));
    QVERIFY(second.hasConnection(QHostAddress::LocalHost));
}

// Announcing the manager's own port must open no link at all, not even one that is later closed.
void TestNetworkManager::ignoresItsOwnAnnouncement()
{
    store(networkingKey, true);
    NetworkManager manager(nullptr);
    announce(manager.serverPort(), 3);
    QTest::qWait(2500); // its own announcement has gone out too
    QCOMPARE(linksOf(manager), 0);
    QCOMPARE(manager.connectionsCount(), 0);
}

// Repeated announcements of a port nobody listens on must leave at most one live attempt at a
// time, and all of them are disposed of.
void TestNetworkManager::disposesOfFailedOutgoingLinks()
{
    store(networkingKey, true);
    NetworkManager manager(nullptr);
    quint16 closedPort = 0;
    {
        // Listening and then closing at the end of the scope yields a loopback port that is very
        // likely closed.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    int most = 0;
    for (int i = 0; i < 40; ++i) {
        announce(closedPort);
        QTest::qWait(25);
        most = qMax(most, linksOf(manager));
    }
    QTRY_COMPARE(linksOf(manager), 0);
    QVERIFY(most <= 1);
    QCOMPARE(manager.connectionsCount(), 0);
}

// An announced peer that accepts but never greets keeps one attempt open until the 2 s greeting
// timeout ends it; repeated announcements must not start a second attempt meanwhile.
void TestNetworkManager::doesNotRepeatAnAttemptUnderWay()
{
    PeerLinkTimings fast = Connection::timings();
    fast.greetingTimeoutMs = 2000;
    Connection::setTimingsForTesting(fast);
    store(networkingKey, true);
    NetworkManager manager(nullptr);
    // A peer that accepts and never greets.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    announce(silent.serverPort());
    QTRY_COMPARE(linksOf(manager), 1);
    // Announced again while it is under way: never a second attempt. (On a
    // busy machine the first may have timed out meanwhile and a later
    // announcement begun the next; still one at a time.)
    int most = 1;
    for (int i = 0; i < 4; ++i) {
        announce(silent.serverPort());
        QTest::qWait(40);
        most = qMax(most, linksOf(manager));
    }
    QCOMPARE(most, 1);
    // The greeting time-out ends the attempt and disposes of it.
    QTRY_COMPARE_WITH_TIMEOUT(linksOf(manager), 0, 30000);
}

// Fifty rounds of malformed datagrams must open no link, and discovery must still work for a valid
// announcement afterwards.
void TestNetworkManager::ignoresGarbageDatagrams()
{
    store(networkingKey, true);
    NetworkManager manager(nullptr);
    QUdpSocket sender;
    const QList<QByteArray> garbage = {QByteArray(), QByteArray("\x81", 1), QByteArray::fromHex("8263313030"),
                                       QByteArray(60000, char(0x81)), QByteArray::fromHex("811b0000000100002710"),
                                       QByteArray::fromHex("9f192710ff"), QByteArray::fromHex("8100")};
    for (int round = 0; round < 50; ++round) {
        for (const QByteArray &datagram : garbage)
            sender.writeDatagram(datagram, QHostAddress::LocalHost, PeerManager::discoveryPort());
    }
    QTest::qWait(300);
    QCOMPARE(linksOf(manager), 0);
    // And it still hears a good one afterwards.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    announce(listener.serverPort());
    // The manager opened a link to the announced port, so the server has a pending connection.
    QTRY_VERIFY(listener.hasPendingConnections());
}

// Building the Client creates the manager as its child and publishes it to QML as the context
// property "NetworkManager".
void TestNetworkManager::clientCreatesAndPublishesTheManager()
{
    QQmlEngine engine;
    Client client(&engine);
    NetworkManager *manager = NetworkManager::instance();
    QVERIFY(manager);
    QCOMPARE(manager->parent(), &client);
    QCOMPARE(engine.rootContext()->contextProperty(QStringLiteral("NetworkManager")).value<QObject *>(),
             static_cast<QObject *>(manager));
}

TAVRIN_TEST_MAIN(TestNetworkManager)
#include "test_networkmanager.moc"
