// The peer network under a hostile or careless LAN: floods, one host taking
// every slot, an agent hearing itself, huge texts, repeated faults in the log.
#include "network/discoverydatagram.h"
#include "network/networklistener.h"
#include "network/networkmanager.h"
#include "network/peerlog.h"
#include "network/peermanager.h"
#include "logcapture.h"
#include "peertestkit.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

const QString networkingKey = QStringLiteral("Integration/tavrinIntegrationNetworkingActive");
const QString maxSeenKey = QStringLiteral("Integration/maxConnectionsSeen");

// Answers a status request to every peer, as the integration handler does,
// and keeps whatever else arrives.
class StatusAnswerer : public NetworkListener
{
public:
    explicit StatusAnswerer(NetworkManager *manager)
        : manager(manager)
    {
    }
    void onNetworkMessage(int type, QString text) override
    {
        if (type == 35) {
            ++statusRequests;
            manager->sendMessage(36, QStringLiteral("true|Tavrin Integration is active"));
        } else {
            received.append({type, text});
        }
    }
    NetworkManager *manager;
    int statusRequests = 0;
    QList<QPair<int, QString>> received;
};

QHostAddress loopbackHost(int n)
{
    return QHostAddress(QStringLiteral("127.0.2.%1").arg(n));
}

} // namespace

class TestHostilePeers : public QObject
{
    Q_OBJECT

private:
    PeerLinkTimings defaults;
    std::vector<std::unique_ptr<RawPeer>> peers;

    RawPeer *peerFrom(const QHostAddress &local, NetworkManager &manager, const QByteArray &greeting)
    {
        peers.push_back(std::make_unique<RawPeer>());
        RawPeer *peer = peers.back().get();
        if (!peer->connectFrom(local, manager.serverPort(), greeting))
            return nullptr;
        return peer;
    }

    static bool isRegistered(NetworkManager &manager, RawPeer *peer)
    {
        return manager.hasConnection(peer->socket.localAddress(), peer->socket.localPort());
    }

private slots:
    void initTestCase()
    {
        defaults = Connection::timings();
    }

    void init()
    {
        startManagerTest(defaults);
        PeerLog::instance().forgetForTesting();
    }

    void cleanup()
    {
        peers.clear();
        QTRY_COMPARE(Connection::liveCount(), 0);
        Connection::setTimingsForTesting(defaults);
        PeerLog::instance().setClockForTesting(nullptr);
    }

    // One peer floods; another that reads what it is sent stays linked and
    // hears a bounded number of answers.
    void aFloodDropsNoReadingPeer_data()
    {
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<bool>("flooderDropped");
        QTest::addColumn<int>("mostAnswers");
        QByteArray statusRequests;
        for (int i = 0; i < 200000; ++i)
            statusRequests += Cbor::message(35, "?");
        // Joined into the answer still waiting: one per read, not per request.
        QTest::newRow("200,000 status requests") << statusRequests << false << 8;
        QByteArray results;
        for (int i = 0; i < 200000; ++i)
            results += Cbor::message(37, "{\"new\":[" + QByteArray::number(i) + "]}");
        // Nothing to join: more wait than a peer ever sends on purpose.
        QTest::newRow("200,000 batch results") << results << true << 0;
    }

    void aFloodDropsNoReadingPeer()
    {
        QFETCH(QByteArray, flood);
        QFETCH(bool, flooderDropped);
        QFETCH(int, mostAnswers);

        NetworkManager manager(nullptr);
        StatusAnswerer answerer(&manager);
        RawPeer *reader = peerFrom(loopbackHost(1), manager, "reading peer");
        RawPeer *flooder = peerFrom(loopbackHost(2), manager, "flooding peer");
        QVERIFY(reader && flooder);
        QTRY_COMPARE(manager.connectionsCount(), 2);
        flooder->stopReading();

        flooder->write(flood);
        QTest::qWait(3000);
        QCOMPARE(reader->socket.state(), QAbstractSocket::ConnectedState);
        QVERIFY(isRegistered(manager, reader));
        QCOMPARE(flooder->socket.state() != QAbstractSocket::ConnectedState, flooderDropped);
        QVERIFY2(answerer.statusRequests <= mostAnswers, qPrintable(QString::number(answerer.statusRequests)));
        int answers = 0;
        for (const auto &message : reader->messages())
            answers += message.first == 36 ? 1 : 0;
        QCOMPARE(answers, answerer.statusRequests);
        if (flooderDropped)
            QVERIFY(answerer.received.size() <= NetworkManager::maxWaitingMessages);

        // The reader is heard as before.
        const int before = answerer.statusRequests;
        reader->write(Cbor::message(35, "and me?"));
        QTRY_COMPARE(answerer.statusRequests, before + 1);
    }

    // One host cannot take every slot: beyond its share its links are closed
    // at once, and a genuine peer elsewhere still links and is counted.
    void oneHostGetsItsShareOfLinks()
    {
        NetworkManager manager(nullptr);
        QList<RawPeer *> greedy;
        for (int i = 0; i < 3 * NetworkManager::maxLinksPerAddress; ++i) {
            RawPeer *peer = peerFrom(loopbackHost(7), manager, "greedy " + QByteArray::number(i));
            if (peer)
                greedy.append(peer);
            QTest::qWait(5);
        }
        QTRY_COMPARE(manager.connectionsCount(), NetworkManager::maxLinksPerAddress);
        QTest::qWait(300);
        int open = 0;
        for (RawPeer *peer : qAsConst(greedy))
            open += peer->socket.state() == QAbstractSocket::ConnectedState ? 1 : 0;
        QCOMPARE(open, NetworkManager::maxLinksPerAddress);

        RawPeer *genuine = peerFrom(loopbackHost(8), manager, "genuine peer");
        QVERIFY(genuine);
        QTRY_VERIFY(isRegistered(manager, genuine));
        QCOMPARE(manager.connectionsCount(), NetworkManager::maxLinksPerAddress + 1);
        QCOMPARE(manager.maxConnectionsSeen(), NetworkManager::maxLinksPerAddress + 1);
    }

    // An agent never counts itself: neither when its own announcement comes
    // back from another of its addresses, nor on a link that reaches its own
    // server however it was opened.
    void anAgentDoesNotLinkToItself_data()
    {
        QTest::addColumn<bool>("byAnnouncement");
        QTest::newRow("its port announced from another local address") << true;
        QTest::newRow("a link opened to its own port") << false;
    }

    void anAgentDoesNotLinkToItself()
    {
        QFETCH(bool, byAnnouncement);
        std::unique_ptr<QSettings>(AppSettings::open())->setValue(networkingKey, true);
        LogCapture log;
        NetworkManager manager(nullptr);
        QSignalSpy counts(&manager, &NetworkManager::connectionsCountChanged);
        if (byAnnouncement) {
            QUdpSocket sender;
            QVERIFY(sender.bind(loopbackHost(9)));
            for (int i = 0; i < 3; ++i)
                sender.writeDatagram(DiscoveryDatagram::encode(manager.serverPort()), QHostAddress::LocalHost,
                                     PeerManager::discoveryPort());
        } else {
            auto *link = new Connection(&manager);
            manager.newConnection(link);
            link->connectToHost(loopbackHost(9), manager.serverPort());
        }
        QTest::qWait(1500);
        QCOMPARE(manager.connectionsCount(), 0);
        QVERIFY(counts.isEmpty());
        QCOMPARE(manager.maxConnectionsSeen(), 0);
        if (!byAnnouncement)
            QVERIFY2(log.contains(QStringLiteral("a link from this agent to itself")), qPrintable(log.text()));
    }

    // A batch's results as large as a year-long window gives (several MiB)
    // pass between two agents, either way.
    void aLargeBatchResultPassesBothWays()
    {
        std::unique_ptr<QSettings>(AppSettings::open())->setValue(networkingKey, true);
        NetworkManager first(nullptr);
        NetworkManager second(nullptr);
        StatusAnswerer atFirst(&first);   // registered with the live (second) manager
        second.removeListener(&atFirst);
        first.addListener(&atFirst);
        StatusAnswerer atSecond(&second);
        QTRY_VERIFY_WITH_TIMEOUT(first.connectionsCount() == 1 && second.connectionsCount() == 1, 10000);

        QJsonArray ids;
        for (int i = 0; ids.size() < 420000; ++i)
            ids.append(QStringLiteral("SRC%1").arg(i, 8, 10, QLatin1Char('0')));
        const QString text = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("new"), ids}, {QStringLiteral("modified"), QJsonArray()},
                                      {QStringLiteral("deleted"), QJsonArray()}})
                .toJson(QJsonDocument::Compact));
        QVERIFY(text.size() > 5 * 1024 * 1024);

        first.sendMessage(37, text);
        QTRY_COMPARE_WITH_TIMEOUT(atSecond.received.size(), 1, 20000);
        QCOMPARE(atSecond.received.first().first, 37);
        QCOMPARE(atSecond.received.first().second, text);
        second.sendMessage(37, text);
        QTRY_COMPARE_WITH_TIMEOUT(atFirst.received.size(), 1, 20000);
        QCOMPARE(atFirst.received.first().second, text);
        QCOMPARE(first.connectionsCount(), 1);
        QCOMPARE(second.connectionsCount(), 1);
    }

    // Links that greet and break off do not pile up waiting for their
    // deferred delete: only the newest few wait the full delay.
    void greetingChurnLeavesFewLinksBehind()
    {
        PeerLinkTimings slow = Connection::timings();
        slow.disposalDelayMs = 10000;
        Connection::setTimingsForTesting(slow);
        NetworkManager manager(nullptr);
        for (int i = 0; i < 3 * NetworkManager::maxLingeringLinks; ++i) {
            RawPeer *peer = peerFrom(loopbackHost(20 + i % 8), manager, "churn " + QByteArray::number(i));
            QVERIFY(peer);
            QTRY_VERIFY(isRegistered(manager, peer));
            peer->socket.abort();
            QTRY_COMPARE(manager.connectionsCount(), 0);
        }
        QTRY_VERIFY(Connection::liveCount() <= NetworkManager::maxLingeringLinks);
        QCOMPARE(manager.connectionsCount(), 0);
    }

    // Repeated faults of one host reach the log once a minute, with a count
    // of what was left out; another host's are not held back.
    void repeatedPeerFaultsAreLoggedOnceAMinute()
    {
        LogCapture log;
        qint64 now = 0;
        PeerLog::instance().setClockForTesting([&now] { return now; });
        const QHostAddress churner(QStringLiteral("192.0.2.7"));
        const QHostAddress other(QStringLiteral("192.0.2.8"));
        for (int i = 0; i < 500; ++i)
            PeerLog::instance().write(PeerLog::Kind::LinkDropped, churner, QStringLiteral("fault %1 of the churner").arg(i));
        PeerLog::instance().write(PeerLog::Kind::LinkDropped, other, QStringLiteral("fault of another host"));
        PeerLog::instance().write(PeerLog::Kind::LinkReady, churner, QStringLiteral("the churner greeted"));
        QCOMPARE(log.lines().filter(QStringLiteral("of the churner")).size(), 1);
        QVERIFY(log.contains(QStringLiteral("fault of another host")));
        QVERIFY(log.contains(QStringLiteral("the churner greeted")));

        now += 30000;
        PeerLog::instance().write(PeerLog::Kind::LinkDropped, churner, QStringLiteral("still within the minute"));
        PeerLog::instance().flush();
        QVERIFY(!log.contains(QStringLiteral("still within the minute")));

        now += PeerLog::windowMs;
        PeerLog::instance().write(PeerLog::Kind::LinkDropped, churner, QStringLiteral("a minute later"));
        QVERIFY2(log.contains(QStringLiteral("a minute later (500 more lines about 192.0.2.7 left out in the minute before)")),
                 qPrintable(log.text()));
        now += PeerLog::windowMs;
        PeerLog::instance().write(PeerLog::Kind::LinkDropped, churner, QStringLiteral("one more"));
        now += PeerLog::windowMs;
        PeerLog::instance().flush();
        QVERIFY2(log.contains(QStringLiteral("Connection: 0 more")) == false, qPrintable(log.text()));
        QCOMPARE(log.lines().filter(QStringLiteral("left out in the last minute")).size(), 0);
    }
};

TAVRIN_TEST_MAIN(TestHostilePeers)
#include "test_hostilepeers.moc"
