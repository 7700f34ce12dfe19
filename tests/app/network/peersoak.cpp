// Soak of one peer-network node under churn: peers joining and leaving,
// links that greet, talk and close in every way, links that send garbage,
// stall mid-message or never greet, garbage and pointless announcements.
// Samples the node's open descriptors, resident memory and live link objects,
// and after the churn checks they come back to where they began.
//
// "churn" runs the greeting churn instead: links from 16 loopback hosts that
// greet and break off at about 1,000 a second, against a node that keeps the
// agent's day log; it prints the log's growth and the node's resident memory
// before, during and after.
// Not a test: scripts/peer-soak runs it (10 minutes by default, the churn 60 s).
#include "network/discoverydatagram.h"
#include "peernodeprocess.h"
#include "peertestkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

// One reading of the node: seconds since churn began, open descriptors, resident memory in KiB,
// live link objects and counted peers; links and peers stay 0 when the node does not answer.
struct Sample
{
    qint64 seconds = 0;
    int descriptors = 0;
    qint64 rssKiB = 0;
    int links = 0;
    int peers = 0;
};

int descriptorsOf(qint64 pid)
{
    // Counts entries in the process's /proc fd directory, which Linux provides; a process that has
    // gone gives 0.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// "stats <live link objects> <counted peers> <most seen>", empty when the
// node did not answer.
QString nodeStats(PeerNodeProcess &node)
{
    // Lines already read are skipped, so an older stats answer is not taken for this one.
    const int before = int(node.lines().size());
    node.command(QStringLiteral("stats"));
    QString stats;
    const auto answered = [&] {
        const QStringList lines = node.lines();
        // The last stats line after that point is kept.
        for (qsizetype i = before; i < lines.size(); ++i) {
            if (lines[i].startsWith(QLatin1String("stats ")))
                stats = lines[i];
        }
        return !stats.isEmpty();
    };
    // Waits up to 5 s in the event loop.
    return QTest::qWaitFor(answered, 5000) ? stats : QString();
}

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Soak : public QObject
{
public:
    // The fixed seed makes each run draw the same kinds, sizes and choices.
    Soak(int seconds, const QString &home)
        : durationMs(qint64(seconds) * 1000)
        , homeRoot(home)
        , random(20261212)
    {
    }

    void start()
    {
        QUdpSocket probe;
        // Binding to port 0 lets the system pick a free UDP port, which is then released and given
        // to the node as its discovery port.
        probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
        discoveryPort = probe.localPort();
        probe.close();
        env = QProcessEnvironment::systemEnvironment();
        // Discovery is sent to the loopback broadcast address, so announcements stay on this host.
        env.insert(QStringLiteral("TAVRIN_PEER_DISCOVERY_TARGETS"), QStringLiteral("127.255.255.255"));
        env.insert(QStringLiteral("TAVRIN_PEER_DISCOVERY_PORT"), QString::number(discoveryPort));

        {
            // The listener closes at the end of this block, leaving a port with nothing behind it
            // for announcements that lead nowhere.
            QTcpServer probeServer;
            probeServer.listen(QHostAddress::LocalHost);
            closedPort = probeServer.serverPort();
        }

        node.start(PeerNodeProcess::nodePath(), {}, homeRoot + QStringLiteral("/node"), env);
        // The node prints its port line once it listens; without it within 10 s the run exits with
        // status 1.
        if (!node.waitForLine(QStringLiteral("port "), 10000)) {
            print(QStringLiteral("the node did not start"));
            QCoreApplication::exit(1);
            return;
        }
        // Three seconds of settling before the baseline, then a churn tick every 25 ms and a
        // sample every 10 s.
        QTimer::singleShot(3000, this, [this] {
            baseline = sample();
            print(QStringLiteral("baseline before churn: %1").arg(describe(baseline)));
            clock.start();
            churnTimer.start(25);
            sampleTimer.start(10000);
        });
        connect(&churnTimer, &QTimer::timeout, this, [this] { churn(); });
        connect(&sampleTimer, &QTimer::timeout, this, [this] { takeSample(); });
    }

private:
    QString describe(const Sample &s) const
    {
        return QStringLiteral("t=%1s fds=%2 rss=%3KiB linkObjects=%4 countedPeers=%5")
            .arg(s.seconds).arg(s.descriptors).arg(s.rssKiB).arg(s.links).arg(s.peers);
    }

    Sample sample()
    {
        Sample s;
        // Seconds stay 0 for the baseline, taken before the clock starts.
        s.seconds = clock.isValid() ? clock.elapsed() / 1000 : 0;
        s.descriptors = descriptorsOf(node.processId());
        s.rssKiB = residentKiB(node.processId());
        const QString stats = nodeStats(node);
        if (stats.isEmpty())
            return s;
        // Fields 1 and 2 of the stats line are live link objects and counted peers; field 3, the
        // most seen, is not kept.
        s.links = stats.section(QLatin1Char(' '), 1, 1).toInt();
        s.peers = stats.section(QLatin1Char(' '), 2, 2).toInt();
        return s;
    }

    void takeSample()
    {
        const Sample s = sample();
        samples.append(s);
        print(QStringLiteral("%1  (raw links %2, garbage datagrams %3, announcements %4, node joins %5)")
                  .arg(describe(s)).arg(rawLinksOpened).arg(garbageSent).arg(announcementsSent).arg(nodeJoins));
        // Only sampling ends the run, so it can go up to 10 s past the set duration.
        if (clock.elapsed() >= durationMs)
            finish();
    }

    void churn()
    {
        // Raw links of every kind, at most 40 at once.
        std::erase_if(rawPeers, [](const std::unique_ptr<RawPeer> &peer) {
            // A raw peer is removed only once its socket is unconnected and a handler has marked
            // it done; destroying it frees its socket.
            return peer->socket.state() == QAbstractSocket::UnconnectedState && peer->property("done").toBool();
        });
        // At most one new link per 25 ms tick, and no more than 40 alive.
        if (rawPeers.size() < 40)
            openRawLink();

        // Two garbage datagrams per tick and, on average, one announcement of the closed port in
        // twenty ticks.
        for (int i = 0; i < 2; ++i)
            sendGarbageDatagram();
        if (random.bounded(20) == 0)
            announce(closedPort);

        // Whole nodes join and leave.
        if (random.bounded(400) == 0 && extraNodes.size() < 3) {
            auto node = std::make_unique<PeerNodeProcess>();
            node->start(PeerNodeProcess::nodePath(), {},
                        homeRoot + QStringLiteral("/extra-%1").arg(nodeJoins), env);
            extraNodes.push_back(std::move(node));
            ++nodeJoins;
        }
        // One chance in 500, about every 12.5 s, that the oldest extra node is told to quit and
        // dropped.
        if (random.bounded(500) == 0 && !extraNodes.empty()) {
            extraNodes.front()->stop(2000);
            extraNodes.erase(extraNodes.begin());
        }
    }

    void openRawLink()
    {
        auto peer = std::make_unique<RawPeer>();
        RawPeer *p = peer.get();
        ++rawLinksOpened;
        p->socket.connectToHost(QHostAddress::LocalHost, node.port());
        // Kinds 0 to 4 pick a faulty behaviour and 5 to 9 a good peer, so about half are well
        // behaved; a life runs 100 to 5,099 ms and the name is one of 30.
        const int kind = int(random.bounded(10));
        const int lifeMs = 100 + int(random.bounded(5000));
        const QByteArray greeting = "soak-" + QByteArray::number(random.bounded(30));
        // The behaviour starts on connection; p is the context, so the handler goes away with the
        // peer.
        connect(&p->socket, &QTcpSocket::connected, p, [this, p, kind, lifeMs, greeting] {
            switch (kind) {
            case 0: // garbage from the first byte
                p->write(randomBytes(1 + int(random.bounded(3000))));
                break;
            case 1: // greets, then garbage
                p->write(Cbor::greeting(greeting) + randomBytes(1 + int(random.bounded(500))));
                break;
            case 2: // stalls in the middle of a message (transfer time-out)
                p->write(Cbor::greeting(greeting) + Cbor::message(37, QByteArray(2000, 'x')).left(900));
                break;
            case 3: // never greets (greeting time-out)
                break;
            case 4: // announces a text beyond the cap
                // Only the head is sent; the 64 MiB text it announces never follows.
                p->write(Cbor::greeting(greeting) + QByteArray::fromHex("a11825") + Cbor::head(3, 64 * 1024 * 1024));
                break;
            default: // a good peer: greets, pings, talks, then leaves one way or another
                p->write(Cbor::greeting(greeting) + Cbor::nullMessage(1) + Cbor::message(35, "status?")
                         + Cbor::message(14, "|Mon Mar 4 00:00:00 2024|false"));
                break;
            }
            // Stalled and silent links are left for the node to end (30 s).
            if (kind == 2 || kind == 3)
                return;
            // After its life a good peer may send the stream end first; then the socket is aborted
            // or closed gracefully at random and the peer is marked done for reaping.
            QTimer::singleShot(lifeMs, p, [this, p, kind] {
                if (kind >= 5 && random.bounded(2) == 0)
                    p->write(Cbor::streamEnd());
                if (random.bounded(2) == 0)
                    p->socket.abort();
                else
                    p->socket.disconnectFromHost();
                p->setProperty("done", true);
            });
        });
        // Any socket error also marks the peer done, so failed connects are reaped too.
        connect(&p->socket, &QTcpSocket::errorOccurred, p, [p] { p->setProperty("done", true); });
        // Links that the node must end itself are given up by us after 40 s.
        QTimer::singleShot(40000, p, [p] {
            // This 40 s ceiling outlasts the node's 30 s limit, so such links are normally ended
            // by the node first.
            p->socket.abort();
            p->setProperty("done", true);
        });
        rawPeers.push_back(std::move(peer));
    }

    QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, 0);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        return bytes;
    }

    void sendGarbageDatagram()
    {
        // One datagram in ten is 2,000 bytes, the rest 0 to 39, empty ones included.
        const int size = random.bounded(10) == 0 ? 2000 : int(random.bounded(40));
        QByteArray datagram = randomBytes(size);
        // Only a non-empty datagram gets its first byte changed.
        if (size > 0 && random.bounded(3) == 0)
            datagram[0] = char(0x81); // looks like an announcement at first
        udp.writeDatagram(datagram, QHostAddress::LocalHost, discoveryPort);
        ++garbageSent;
    }

    void announce(quint16 port)
    {
        // Sent to the discovery port the node was given, through the loopback broadcast address.
        udp.writeDatagram(DiscoveryDatagram::encode(port), QHostAddress(QStringLiteral("127.255.255.255")),
                          discoveryPort);
        ++announcementsSent;
    }

    void finish()
    {
        // Timers stop first so nothing refills; clearing rawPeers destroys every raw socket at
        // once, and each extra node is asked to quit.
        churnTimer.stop();
        sampleTimer.stop();
        rawPeers.clear();
        for (auto &extra : extraNodes)
            extra->stop(2000);
        extraNodes.clear();
        print(QStringLiteral("churn stopped; waiting 45 s for time-outs and deferred deletes"));
        // 45 s covers the node's 30 s time-outs and pending deferred deletes before the final
        // sample.
        QTimer::singleShot(45000, this, [this] {
            const Sample after = sample();
            print(QStringLiteral("after the churn: %1").arg(describe(after)));
            report(after);
            node.stop();
            QCoreApplication::exit(0);
        });
    }

    void report(const Sample &after)
    {
        // Warm-up: the first minute fills caches and pools.
        Sample early = samples.value(0);
        for (const Sample &s : qAsConst(samples)) {
            if (s.seconds >= 60) {
                early = s;
                break;
            }
        }
        // value gives a zeroed Sample when the list is empty, so nothing indexes out of range.
        const Sample last = samples.value(samples.size() - 1);
        // Peers are not tracked among the maxima.
        Sample most;
        for (const Sample &s : qAsConst(samples)) {
            most.descriptors = qMax(most.descriptors, s.descriptors);
            most.rssKiB = qMax(most.rssKiB, s.rssKiB);
            most.links = qMax(most.links, s.links);
        }
        print(QStringLiteral("== figures over %1 s of churn: %2 raw links, %3 garbage datagrams, %4 announcements of a "
                             "closed port, %5 node joins ==")
                  .arg(last.seconds).arg(rawLinksOpened).arg(garbageSent).arg(announcementsSent).arg(nodeJoins));
        print(QStringLiteral("descriptors: before %1, at 60 s %2, at the end %3 (most %4), after draining %5; "
                             "ratio after/before %6")
                  .arg(baseline.descriptors).arg(early.descriptors).arg(last.descriptors).arg(most.descriptors)
                  .arg(after.descriptors).arg(double(after.descriptors) / qMax(1, baseline.descriptors), 0, 'f', 2));
        print(QStringLiteral("resident KiB: before %1, at 60 s %2, at the end %3 (most %4), after draining %5; "
                             "ratio end/60 s %6")
                  .arg(baseline.rssKiB).arg(early.rssKiB).arg(last.rssKiB).arg(most.rssKiB).arg(after.rssKiB)
                  .arg(double(last.rssKiB) / qMax<qint64>(1, early.rssKiB), 0, 'f', 2));
        print(QStringLiteral("live link objects: before %1, most %2, after draining %3")
                  .arg(baseline.links).arg(most.links).arg(after.links));

        // Why the node dropped links, one log line per dropped link.
        QMap<QString, int> reasons;
        int greeted = 0;
        // Scans the node's error output: a line with dropped: counts a reason, other lines with @
        // count as greeted links.
        for (const QByteArray &line : node.errorOutput().split('\n')) {
            const int at = line.indexOf("dropped: ");
            if (at >= 0)
                ++reasons[QString::fromUtf8(line.mid(at + 9))
                              .section(QStringLiteral(" peer:"), 0, 0)
                              .remove(QRegularExpression(QStringLiteral("\\d+")))];
            else if (line.contains('@'))
                ++greeted;
        }
        print(QStringLiteral("links that completed the greeting: %1").arg(greeted));
        for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
            print(QStringLiteral("dropped %1 times: %2").arg(it.value()).arg(it.key()));
    }

    qint64 durationMs;
    QString homeRoot;
    QRandomGenerator random;
    QProcessEnvironment env;
    quint16 discoveryPort = 0;
    quint16 closedPort = 0;
    // The node under test; the extra nodes only add churn around it.
    PeerNodeProcess node;
    std::vector<std::unique_ptr<PeerNodeProcess>> extraNodes;
    std::vector<std::unique_ptr<RawPeer>> rawPeers;
    QUdpSocket udp;
    QTimer churnTimer;
    QTimer sampleTimer;
    QElapsedTimer clock;
    Sample baseline;
    QList<Sample> samples;
    // Counters printed in each sample and in the report.
    qint64 rawLinksOpened = 0;
    qint64 garbageSent = 0;
    qint64 announcementsSent = 0;
    int nodeJoins = 0;
};

// Links that greet and break off, about 1,000 a second, from 16 hosts.
class GreetingChurn : public QObject
{
public:
    GreetingChurn(int seconds, const QString &home)
        : durationMs(qint64(seconds) * 1000)
        , homeRoot(home)
    {
    }

    void start()
    {
        const QString nodeHome = homeRoot + QStringLiteral("/churn-node");
        // The log path is taken under the node's home in the folders the node uses with --log,
        // named with today's date in the day-file pattern.
        logPath = nodeHome + QStringLiteral("/data/Tavrin Hall Technology/Tavrin Integration/Log-")
                  + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".txt");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVRIN_PEER_DISCOVERY_TARGETS"), QStringLiteral("127.255.255.255"));
        env.insert(QStringLiteral("TAVRIN_PEER_DISCOVERY_PORT"), QStringLiteral("1"));
        node.start(PeerNodeProcess::nodePath(), {QStringLiteral("--log")}, nodeHome, env);
        if (!node.waitForLine(QStringLiteral("port "), 10000)) {
            print(QStringLiteral("the node did not start"));
            QCoreApplication::exit(1);
            return;
        }
        // Three seconds to settle, then ten links every 10 ms and a sample every 5 s.
        QTimer::singleShot(3000, this, [this] {
            before = measure();
            print(QStringLiteral("before the churn: %1").arg(describe(before)));
            clock.start();
            connect(&opener, &QTimer::timeout, this, [this] { openLinks(); });
            opener.start(10);
            connect(&sampler, &QTimer::timeout, this, [this] { takeSample(); });
            sampler.start(5000);
        });
    }

private:
    struct Measure
    {
        qint64 ms = 0;
        qint64 rssKiB = 0;
        qint64 logBytes = 0;
        QString stats;
    };

    Measure measure()
    {
        return {clock.isValid() ? clock.elapsed() : 0, residentKiB(node.processId()), QFileInfo(logPath).size(),
                nodeStats(node)};
    }

    QString describe(const Measure &m) const
    {
        return QStringLiteral("t=%1s rss=%2KiB log=%3 bytes, node: %4 (greeted %5, links opened %6)")
            .arg(m.ms / 1000).arg(m.rssKiB).arg(m.logBytes).arg(m.stats).arg(greeted).arg(opened);
    }

    void openLinks()
    {
        // Opening stops at the duration; the next sample sees the opener inactive and finishes.
        if (clock.elapsed() >= durationMs) {
            opener.stop();
            return;
        }
        // Ten every 10 ms: about 1,000 a second.
        for (int i = 0; i < 10; ++i) {
            auto *socket = new QTcpSocket(this);
            // Source hosts cycle over 16 loopback addresses by opened modulo 16.
            socket->bind(QHostAddress(QStringLiteral("127.0.4.%1").arg(1 + opened % 16)));
            ++opened;
            connect(socket, &QTcpSocket::connected, socket, [this, socket] {
                // Names repeat every 1,000 links; opened is read when the link connects, not when
                // the socket was made.
                socket->write(Cbor::greeting("churn " + QByteArray::number(opened % 1000)));
                socket->flush();
            });
            // Our greeting answered: the link was ready; break it off.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Any reply is taken as the node's answering greeting: the link is counted,
                // aborted and deleted.
                socket->readAll();
                ++greeted;
                socket->abort();
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
            // Since socket is the timer's context, this 2 s ceiling is dropped if the socket is
            // deleted first; otherwise it ends links that never got an answer.
            QTimer::singleShot(2000, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
            socket->connectToHost(QHostAddress::LocalHost, node.port());
        }
    }

    void takeSample()
    {
        const Measure m = measure();
        peakRssKiB = qMax(peakRssKiB, m.rssKiB);
        // While links are still opening, each sample replaces during, the last in-churn reading
        // used for the rates.
        if (opener.isActive()) {
            during = m;
            print(QStringLiteral("churning: %1").arg(describe(m)));
            return;
        }
        sampler.stop();
        print(QStringLiteral("churn stopped; waiting 15 s for deferred deletes"));
        QTimer::singleShot(15000, this, [this] {
            const Measure after = measure();
            // Rates divide by the time of the last churning sample; for example 600,000 bytes of
            // log growth by 60 s gives 10,000 bytes a second.
            const double seconds = double(during.ms) / 1000.0;
            print(QStringLiteral("after the churn: %1").arg(describe(after)));
            print(QStringLiteral("== greeting churn over %1 s: %2 links opened, %3 greeted (%4 a second) ==")
                      .arg(seconds, 0, 'f', 0).arg(opened).arg(greeted).arg(double(greeted) / qMax(1.0, seconds), 0, 'f', 0));
            print(QStringLiteral("day log: %1 bytes before, %2 after; growth %3 bytes a second while churning")
                      .arg(before.logBytes).arg(after.logBytes)
                      .arg(double(during.logBytes - before.logBytes) / qMax(1.0, seconds), 0, 'f', 0));
            print(QStringLiteral("resident KiB: before %1, most while churning %2, after %3; rise %4 KiB")
                      .arg(before.rssKiB).arg(peakRssKiB).arg(after.rssKiB).arg(peakRssKiB - before.rssKiB));
            node.stop();
            QCoreApplication::exit(0);
        });
    }

    qint64 durationMs;
    QString homeRoot;
    QString logPath;
    PeerNodeProcess node;
    QTimer opener;
    QTimer sampler;
    QElapsedTimer clock;
    Measure before;
    Measure during;
    qint64 peakRssKiB = 0;
    qint64 opened = 0;
    qint64 greeted = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Holds every node home and is removed when main returns.
    QTemporaryDir home;
    // churn as the first argument picks the greeting churn; the next argument, if any, is the
    // duration in seconds, else 60 for the churn and 600 for the soak.
    const bool churn = argc > 1 && QByteArray(argv[1]) == "churn";
    const int seconds = argc > (churn ? 2 : 1) ? QByteArray(argv[churn ? 2 : 1]).toInt() : (churn ? 60 : 600);
    if (churn) {
        // The churn runs at least 10 s and the soak at least 30 s; a non-numeric argument reads as
        // 0 and is raised to these.
        GreetingChurn soak(qMax(10, seconds), home.path());
        soak.start();
        return app.exec();
    }
    Soak soak(qMax(30, seconds), home.path());
    soak.start();
    return app.exec();
}
