// Three agents, each in a network namespace of its own with its own host
// name, joined by a bridge in a fourth namespace: they find each other by
// broadcast exactly as on a pharmacy's LAN, and nothing leaves the machine.
// Needs root (as here and in CI); skips with a message where namespaces
// cannot be created.
#include "peernodeprocess.h"
#include "testenvironment.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

// The handler's poll intervals with the default delays: with a peer on the
// LAN, and without one.
const int withPeers[2] = {120000, 900000};
const int withoutPeers[2] = {3600000, 3660000};

// The link's clocks, shortened from 5 s and 60 s so that a pulled cable is
// noticed in seconds; the rule is the same.
const int pingIntervalMs = 1000;
const int pongTimeoutMs = 10000;

struct RunResult
{
    bool ok;
    QString output;
};

RunResult run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(2000);
        return {false, QStringLiteral("timed out")};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromLocal8Bit(process.readAll()).trimmed()};
}

} // namespace

class TestPeerNamespaces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void threeAgentsFindAndCountEachOther();
    void messagesReachEveryPeerOnce();
    void aStoppedAgentLeavesAtOnceAndComesBack();
    void aPulledCableLeavesWithinTheTimeout();
    void pollIntervalsFollowTheCount();

private:
    bool ip(const QStringList &arguments);
    void startAgent(int index);
    QString greetingOf(int index) const;
    QString addressOf(int index) const;

    QString hub;
    QStringList spaces;
    QStringList hostNames;
    QList<PeerNodeProcess *> agents;
    QString failure;
};

bool TestPeerNamespaces::ip(const QStringList &arguments)
{
    const RunResult result = run(QStringLiteral("ip"), arguments);
    if (!result.ok)
        failure = QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')), result.output);
    return result.ok;
}

QString TestPeerNamespaces::greetingOf(int index) const
{
    return QStringLiteral("Tavrin Integration: ") + hostNames[index];
}

QString TestPeerNamespaces::addressOf(int index) const
{
    return QStringLiteral("10.77.0.%1").arg(index + 1);
}

void TestPeerNamespaces::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("network namespaces need root; run the tests as root (as CI does)");
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("the ip (iproute2) and unshare (util-linux) commands are missing");

    const RunResult uts = run(QStringLiteral("unshare"), {"--uts", "true"});
    if (!uts.ok)
        QSKIP(qPrintable(QStringLiteral("cannot give an agent a host name of its own here: ") + uts.output));

    const QString tag = QString::number(::getpid());
    hub = QStringLiteral("tvnet%1h").arg(tag);
    if (!ip({"netns", "add", hub}))
        QSKIP(qPrintable(QStringLiteral("cannot create a network namespace here: ") + failure));
    QVERIFY2(ip({"-n", hub, "link", "set", "lo", "up"}), qPrintable(failure));
    QVERIFY2(ip({"-n", hub, "link", "add", "br0", "type", "bridge"}), qPrintable(failure));
    QVERIFY2(ip({"-n", hub, "link", "set", "br0", "up"}), qPrintable(failure));

    for (int i = 0; i < 3; ++i) {
        const QString space = QStringLiteral("tvnet%1%2").arg(tag).arg(QChar('a' + i));
        const QString port = QStringLiteral("v%1").arg(QChar('a' + i));
        spaces.append(space);
        hostNames.append(QStringLiteral("till-%1").arg(QChar('a' + i)));
        QVERIFY2(ip({"netns", "add", space}), qPrintable(failure));
        QVERIFY2(ip({"-n", hub, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", space}),
                 qPrintable(failure));
        QVERIFY2(ip({"-n", hub, "link", "set", port, "master", "br0", "up"}), qPrintable(failure));
        QVERIFY2(ip({"-n", space, "addr", "add", addressOf(i) + "/24", "brd", "+", "dev", "eth0"}),
                 qPrintable(failure));
        QVERIFY2(ip({"-n", space, "link", "set", "eth0", "up"}), qPrintable(failure));
        QVERIFY2(ip({"-n", space, "link", "set", "lo", "up"}), qPrintable(failure));
    }
    for (int i = 0; i < 3; ++i) {
        agents.append(new PeerNodeProcess(this));
        startAgent(i);
    }
    for (PeerNodeProcess *agent : qAsConst(agents))
        QVERIFY2(agent->waitForLine(QStringLiteral("port "), 10000), agent->errorOutput().constData());
}

void TestPeerNamespaces::startAgent(int index)
{
    // Inside the namespaces the agent behaves as the product: no discovery
    // override, the real UDP port, a host name of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TAVRIN_PEER_DISCOVERY_TARGETS"));
    env.remove(QStringLiteral("TAVRIN_PEER_DISCOVERY_PORT"));
    const QString home = TestEnvironment::home() + QStringLiteral("/agent-") + hostNames[index];
    agents[index]->start(QStringLiteral("ip"),
                         {"netns", "exec", spaces[index], "unshare", "--uts", "sh", "-c",
                          "hostname \"$0\" && exec \"$1\" --handler --ping-interval \"$2\" --pong-timeout \"$3\"",
                          hostNames[index], PeerNodeProcess::nodePath(), QString::number(pingIntervalMs),
                          QString::number(pongTimeoutMs)},
                         home, env);
}

void TestPeerNamespaces::cleanupTestCase()
{
    for (PeerNodeProcess *agent : qAsConst(agents))
        agent->stop();
    qDeleteAll(agents);
    agents.clear();
    // Deleting a namespace deletes its interfaces, the bridge among them.
    QStringList left;
    for (const QString &space : spaces + QStringList(hub)) {
        if (!space.isEmpty() && !run(QStringLiteral("ip"), {"netns", "del", space}).ok)
            left.append(space);
    }
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("namespaces left behind: ") + left.join(", ")));
}

void TestPeerNamespaces::threeAgentsFindAndCountEachOther()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY2(agents[i]->waitForCount(2, 20000), qPrintable(agents[i]->names().join(", ")));
    for (int i = 0; i < 3; ++i) {
        QStringList seen;
        for (const QString &name : agents[i]->names())
            seen.append(name.section(QLatin1Char(':'), 0, -2)); // without the port
        seen.sort();
        QStringList expected;
        for (int j = 0; j < 3; ++j) {
            if (j != i)
                expected.append(greetingOf(j) + QLatin1Char('@') + addressOf(j));
        }
        QCOMPARE(seen, expected);
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY2(agents[i]->waitForIntervals(withPeers[0], withPeers[1], 5000), qPrintable(agents[i]->intervals()));
}

void TestPeerNamespaces::messagesReachEveryPeerOnce()
{
    agents[0]->command(QStringLiteral("send 35 who is there"));
    for (int i = 1; i < 3; ++i)
        QVERIFY(agents[i]->waitForLine(QStringLiteral("message 35 who is there"), 5000));
    QTest::qWait(500);
    for (int i = 0; i < 3; ++i) {
        const int copies = int(agents[i]->lines().count(QStringLiteral("message 35 who is there")));
        QCOMPARE(copies, i == 0 ? 0 : 1);
    }
}

void TestPeerNamespaces::aStoppedAgentLeavesAtOnceAndComesBack()
{
    QElapsedTimer clock;
    clock.start();
    agents[2]->stop();
    QVERIFY(agents[0]->waitForCount(1, 5000));
    QVERIFY(agents[1]->waitForCount(1, 5000));
    qInfo("the others counted 1 after %lld ms", clock.elapsed());
    QVERIFY(!agents[0]->names().join(QString()).contains(hostNames[2]));

    startAgent(2);
    for (int i = 0; i < 3; ++i)
        QVERIFY(agents[i]->waitForCount(2, 20000));
}

void TestPeerNamespaces::aPulledCableLeavesWithinTheTimeout()
{
    // Nothing closes the links: only the missing pongs tell, after the pong
    // time-out of silence, at the next ping. Never before the time-out less
    // one ping interval (the last pong may have come just before the pull),
    // nor later than the ping after the time-out (the last pong came before
    // the pull), with room for a busy machine to schedule the nodes.
    const qint64 busyMachineMs = 5000;
    QVERIFY2(ip({"-n", hub, "link", "set", "vc", "down"}), qPrintable(failure));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(agents[0]->waitForCount(1, 6 * pongTimeoutMs));
    QVERIFY(agents[1]->waitForCount(1, 10000));
    const qint64 elapsed = clock.elapsed();
    qInfo("the others counted 1 after %lld ms", elapsed);
    QVERIFY2(elapsed >= pongTimeoutMs - pingIntervalMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed <= pongTimeoutMs + pingIntervalMs + busyMachineMs, qPrintable(QString::number(elapsed)));
}

void TestPeerNamespaces::pollIntervalsFollowTheCount()
{
    // Agent 2 is cut off since the cable was pulled: alone, it polls hourly.
    QVERIFY(agents[2]->waitForCount(0, 20000));
    QVERIFY2(agents[2]->waitForIntervals(withoutPeers[0], withoutPeers[1], 5000), qPrintable(agents[2]->intervals()));
    QCOMPARE(agents[0]->intervals(), QStringLiteral("%1 %2").arg(withPeers[0]).arg(withPeers[1]));

    agents[1]->stop();
    QVERIFY(agents[0]->waitForCount(0, 5000));
    QVERIFY2(agents[0]->waitForIntervals(withoutPeers[0], withoutPeers[1], 5000), qPrintable(agents[0]->intervals()));

    startAgent(1);
    QVERIFY(agents[0]->waitForCount(1, 20000));
    QVERIFY2(agents[0]->waitForIntervals(withPeers[0], withPeers[1], 5000), qPrintable(agents[0]->intervals()));
}

TAVRIN_TEST_CORE_MAIN(TestPeerNamespaces)
#include "test_peer_namespaces.moc"
