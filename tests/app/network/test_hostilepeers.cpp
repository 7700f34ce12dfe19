// The peer network under a hostile or careless LAN: floods, one host taking
// every slot, an agent hearing itself, huge texts, repeated faults in the log.
#include "network/discoverydatagram.h"
#include "network/networklistener.h"
#include "network/networkmanager.h"
#include "network/peerlog.h"
#include "network/peermanager.h"
#include "network/peertextbudget.h"
#include "logcapture.h"
#include "peertestkit.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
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
        } else if (!keepLongTexts && text.size() > 1024 * 1024) {
            ++longTexts;
        } else {
            received.append({type, text});
        }
    }
    NetworkManager *manager;
    int statusRequests = 0;
    QList<QPair<int, QString>> received;
    // A flood of long texts is counted, not kept.
    bool keepLongTexts = true;
    int longTexts = 0;
};

int statusAnswers(const RawPeer *peer)
{
    int answers = 0;
    for (const auto &message : peer->messages())
        answers += message.first == 36 ? 1 : 0;
    return answers;
}

// Forwards every link opened to it to another port, from its own address,
// as a relay on another host would.
class Relay : public QObject
{
public:
    Relay(const QHostAddress &address, quint16 target)
        : address(address)
        , target(target)
    {
        server.listen(address);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *near = server.nextPendingConnection())
                pipe(near);
        });
    }

    quint16 port() const { return server.serverPort(); }
    qint64 carried[2] = {0, 0}; // bytes towards the target, and back
    int linksClosed = 0;
    int linksOpened = 0;

private:
    void pipe(QTcpSocket *near)
    {
        ++linksOpened;
        auto *far = new QTcpSocket(near);
        far->bind(address);
        far->connectToHost(QHostAddress::LocalHost, target);
        const auto forward = [this](QTcpSocket *from, QTcpSocket *to, qint64 &count) {
            connect(from, &QTcpSocket::readyRead, to, [from, to, &count] {
                if (to->state() != QAbstractSocket::ConnectedState)
                    return;
                const QByteArray bytes = from->readAll();
                count += bytes.size();
                to->write(bytes);
            });
        };
        forward(near, far, carried[0]);
        forward(far, near, carried[1]);
        connect(far, &QTcpSocket::connected, near, [near] { emit near->readyRead(); });
        // Either end closing closes the other, once.
        const auto close = [this, near, far] {
            if (near->property("closed").toBool())
                return;
            near->setProperty("closed", true);
            ++linksClosed;
            far->abort();
            near->abort();
        };
        for (QTcpSocket *end : {near, far}) {
            connect(end, &QTcpSocket::disconnected, this, close);
            connect(end, &QTcpSocket::errorOccurred, this, close);
        }
    }

    QHostAddress address;
    quint16 target;
    QTcpServer server;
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
        // Every text counted while it waited was given back.
        QCOMPARE(PeerTextBudget::instance().usedBytes(), 0);
        Connection::setTimingsForTesting(defaults);
        PeerLog::instance().setClockForTesting(nullptr);
    }

    // One peer floods; another that reads what it is sent stays linked,
    // hears a bounded number of answers and is heard itself. The flooder is
    // read at the pace of the others, not dropped.
    void aFloodDropsNoReadingPeer_data()
    {
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<bool>("flooderDropped");
        QTest::addColumn<int>("mostAnswers");
        QByteArray statusRequests;
        for (int i = 0; i < 200000; ++i)
            statusRequests += Cbor::message(35, "?");
        // Joined into the answer still waiting: one a second, not per request.
        QTest::newRow("200,000 status requests") << statusRequests << false << 8;
        QByteArray results;
        for (int i = 0; i < 200000; ++i)
            results += Cbor::message(37, "{\"new\":[" + QByteArray::number(i) + "]}");
        QTest::newRow("200,000 batch results") << results << false << 0;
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
        // Told by the agent's side: a flooder that stopped reading cannot
        // notice that its link was closed.
        QCOMPARE(!isRegistered(manager, flooder), flooderDropped);
        QVERIFY2(answerer.statusRequests <= mostAnswers, qPrintable(QString::number(answerer.statusRequests)));
        int answers = 0;
        for (const auto &message : reader->messages())
            answers += message.first == 36 ? 1 : 0;
        QCOMPARE(answers, answerer.statusRequests);

        // The reader is heard as before.
        reader->write(Cbor::message(16, "and me?"));
        QTRY_VERIFY(answerer.received.contains({16, QStringLiteral("and me?")}));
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
        const auto open = [&greedy] {
            int count = 0;
            for (RawPeer *peer : qAsConst(greedy))
                count += peer->socket.state() == QAbstractSocket::ConnectedState ? 1 : 0;
            return count;
        };
        // The refused ones see their close; then nothing more goes.
        QTRY_COMPARE_WITH_TIMEOUT(open(), NetworkManager::maxLinksPerAddress, 30000);
        QTest::qWait(300);
        QCOMPARE(open(), NetworkManager::maxLinksPerAddress);

        RawPeer *genuine = peerFrom(loopbackHost(8), manager, "genuine peer");
        QVERIFY(genuine);
        QTRY_VERIFY(isRegistered(manager, genuine));
        QCOMPARE(manager.connectionsCount(), NetworkManager::maxLinksPerAddress + 1);
        QCOMPARE(manager.maxConnectionsSeen(), NetworkManager::maxLinksPerAddress + 1);
    }

    // An agent never counts itself: neither when its own announcement comes
    // back from another of its addresses, nor on a link that reaches its own
    // server however it was opened, nor when a relay on another host hands
    // its links back to it.
    void anAgentDoesNotLinkToItself_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("its port announced from another local address") << "announcement";
        QTest::newRow("a link opened to its own port") << "own port";
        QTest::newRow("a relay announced on another host") << "relay";
    }

    void anAgentDoesNotLinkToItself()
    {
        QFETCH(QString, route);
        std::unique_ptr<QSettings>(AppSettings::open())->setValue(networkingKey, true);
        LogCapture log;
        NetworkManager manager(nullptr);
        QSignalSpy counts(&manager, &NetworkManager::connectionsCountChanged);
        std::unique_ptr<Relay> relay;
        if (route == QLatin1String("own port")) {
            auto *link = new Connection(&manager);
            manager.newConnection(link);
            link->connectToHost(loopbackHost(9), manager.serverPort());
        } else {
            if (route == QLatin1String("relay"))
                relay = std::make_unique<Relay>(loopbackHost(10), manager.serverPort());
            QUdpSocket sender;
            QVERIFY(sender.bind(relay ? loopbackHost(10) : loopbackHost(9)));
            for (int i = 0; i < 3; ++i)
                sender.writeDatagram(DiscoveryDatagram::encode(relay ? relay->port() : manager.serverPort()),
                                     QHostAddress::LocalHost, PeerManager::discoveryPort());
        }
        if (relay) {
            // The agent's greeting came back to it, and it closed what came of it.
            QTRY_VERIFY(relay->carried[0] >= Cbor::greeting(Connection::greetingText().toUtf8()).size());
            QTRY_COMPARE(relay->linksClosed, relay->linksOpened);
        } else {
            QTest::qWait(1500);
        }
        QCOMPARE(manager.connectionsCount(), 0);
        QVERIFY(counts.isEmpty());
        QCOMPARE(manager.maxConnectionsSeen(), 0);
        if (route != QLatin1String("announcement"))
            QVERIFY2(log.contains(QStringLiteral("a link from this agent to itself")), qPrintable(log.text()));
    }

    // Another peer's questions are answered in the middle of a flood: the
    // agent takes a few messages of every link in turn, pings included, and
    // lets a long text in only when there is memory for it. Neither the
    // work done between a question and its answer nor the memory taken
    // grows with the flood.
    void floodsLeaveOtherPeersAnswered_data()
    {
        QTest::addColumn<bool>("longTexts");
        QTest::newRow("pings from eight links of one address") << false;
        QTest::newRow("16 MiB texts from 64 links of eight addresses") << true;
    }

    void floodsLeaveOtherPeersAnswered()
    {
        QFETCH(bool, longTexts);
        NetworkManager manager(nullptr);
        StatusAnswerer answerer(&manager);
        answerer.keepLongTexts = false;
        RawPeer *asking = peerFrom(loopbackHost(1), manager, "asking peer");
        QVERIFY(asking);
        QList<RawPeer *> flooders;
        for (int i = 0; i < (longTexts ? 64 : 8); ++i) {
            RawPeer *flooder = peerFrom(loopbackHost(longTexts ? 40 + i / 8 : 30), manager,
                                        "flooder " + QByteArray::number(i));
            QVERIFY(flooder);
            QTRY_VERIFY(isRegistered(manager, flooder));
            flooders.append(flooder);
        }
        const auto pongs = [&flooders] {
            qsizetype bytes = 0;
            for (const RawPeer *flooder : qAsConst(flooders))
                bytes += flooder->received().size();
            return bytes / qsizetype(Cbor::nullMessage(2).size());
        };

        const qint64 residentBefore = residentKiB();
        const QByteArray flood = longTexts ? Cbor::message(37, QByteArray(PeerLinkReader::maxTextBytes - 64, 'x'))
                                           : Cbor::nullMessage(1).repeated(64 * 1024 / 3);
        for (RawPeer *flooder : qAsConst(flooders))
            flooder->keepSending(endlessly(flood));
        if (longTexts)
            QTRY_VERIFY_WITH_TIMEOUT(answerer.longTexts >= 2, 30000);
        else
            QTRY_VERIFY(pongs() >= 10000);

        qint64 residentMost = 0;
        for (int question = 0; question < 3; ++question) {
            const int answersBefore = statusAnswers(asking);
            const qsizetype pongsBefore = pongs();
            const int textsBefore = answerer.longTexts;
            // What the flood got through until the answer arrived, taken
            // as it arrives.
            qsizetype pongsBetween = -1;
            int textsBetween = -1;
            const QMetaObject::Connection watch = connect(&asking->socket, &QTcpSocket::readyRead, this, [&] {
                if (pongsBetween < 0 && statusAnswers(asking) > answersBefore) {
                    pongsBetween = pongs() - pongsBefore;
                    textsBetween = answerer.longTexts - textsBefore;
                }
            });
            asking->write(Cbor::message(35, "status?"));
            QTRY_VERIFY_WITH_TIMEOUT(pongsBetween >= 0, 30000);
            disconnect(watch);
            residentMost = qMax(residentMost, residentKiB());
            // Pings answered meanwhile: some turns' worth, however long the
            // flood. Long texts: no more than the budget lets in at once,
            // twice over.
            if (longTexts)
                QVERIFY2(textsBetween <= 4, qPrintable(QString::number(textsBetween)));
            else
                QVERIFY2(pongsBetween <= 100 * flooders.size() * Connection::messagesPerTurn,
                         qPrintable(QString::number(pongsBetween)));
            // The same question of one link is taken once a second.
            QTest::qWait(NetworkManager::repeatedQuestionSpacingMs);
        }
        // The flood went on meanwhile, and its texts took bounded memory:
        // the budget and what the flooders themselves hold, not 64 texts.
        QVERIFY(longTexts ? answerer.longTexts >= 3 : pongs() >= 20000);
        QVERIFY2(residentMost - residentBefore < 512 * 1024,
                 qPrintable(QStringLiteral("%1 KiB more").arg(residentMost - residentBefore)));
        QVERIFY(isRegistered(manager, asking));
    }

    // Eight hosts holding eight silent sockets each keep no new peer out:
    // the last unready slots are kept for addresses without a link, and a
    // real agent links while every silent socket still holds its slot.
    void silentSocketsOfEightHostsKeepNoNewPeerOut()
    {
        PeerLinkTimings patient = Connection::timings();
        patient.greetingTimeoutMs = 600000; // none of them is dropped meanwhile
        Connection::setTimingsForTesting(patient);
        NetworkManager manager(nullptr);
        QList<RawPeer *> silent;
        for (int host = 0; host < 8; ++host) {
            for (int i = 0; i < NetworkManager::maxLinksPerAddress; ++i) {
                RawPeer *peer = peerFrom(loopbackHost(50 + host), manager, {});
                QVERIFY(peer);
                silent.append(peer);
                QTest::qWait(5);
            }
        }
        const auto closed = [&silent] {
            return std::count_if(silent.cbegin(), silent.cend(), [](const RawPeer *peer) {
                return peer->socket.state() == QAbstractSocket::UnconnectedState;
            });
        };
        // Seven hosts fill the slots any address may take; the eighth host's
        // first socket takes a kept one, its others are closed at once.
        const int held = NetworkManager::maxUnreadyLinks - NetworkManager::greetingSlotsForNewAddresses + 1;
        QTRY_COMPARE(closed(), silent.size() - held);

        NetworkManager agent(nullptr);
        auto *link = new Connection(&agent);
        agent.newConnection(link);
        link->connectToHost(QHostAddress::LocalHost, manager.serverPort());
        QTRY_COMPARE(agent.connectionsCount(), 1);
        QTRY_COMPARE(manager.connectionsCount(), 1);
        QCOMPARE(closed(), silent.size() - held);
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

    // The manager's minute timer for the peer log runs only while a minute
    // is followed, so an agent without peers is not woken for it; a host
    // that falls silent still gets its count written when its minute ends.
    void thePeerLogTimerRunsOnlyWhileAMinuteIsFollowed()
    {
        LogCapture log;
        qint64 now = 0;
        PeerLog::instance().setClockForTesting([&now] { return now; });
        NetworkManager manager(nullptr);
        auto *timer = manager.findChild<QTimer *>(QStringLiteral("peerLogTimer"));
        QVERIFY(timer);
        QVERIFY(!timer->isActive());

        const QHostAddress churner(QStringLiteral("192.0.2.7"));
        for (int round = 0; round < 2; ++round) {
            PeerLog::instance().write(PeerLog::Kind::LinkDropped, churner, QStringLiteral("first fault"));
            QVERIFY(timer->isActive());
            PeerLog::instance().write(PeerLog::Kind::LinkDropped, churner, QStringLiteral("second fault"));

            now += PeerLog::windowMs;
            QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
            QCOMPARE(log.count(QStringLiteral("1 more line about 192.0.2.7 left out in the last minute")), round + 1);
            QVERIFY(!timer->isActive());
        }
    }
};

TAVRIN_TEST_MAIN(TestHostilePeers)
#include "test_hostilepeers.moc"
