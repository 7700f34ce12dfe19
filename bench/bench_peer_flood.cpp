// The agent's peer network under floods: how fast another peer's status
// requests are answered, and how much memory the agent takes.
// 1. quiet: the reference; one peer asks for the status every 1.1 s (the
//    agent answers one link's repeated question at most once a second).
// 2. pings: eight links from one address write pings as fast as the agent
//    reads them, while the same peer asks.
// 3. texts: 64 links from eight addresses send 16 MiB texts, one after the
//    other, while the same peer asks.
// 4. slots: eight addresses hold eight silent sockets each (reopened as soon
//    as the agent closes one); the time until a new peer's link is ready.
// The agent (its NetworkManager and a listener answering status requests as
// the integration handler does) and the flooders run as child processes of
// this program, so the asking peer's clock is not slowed by the flood. Every
// figure is printed beside the quiet run and their ratio.
// Usage: bench_peer_flood [seconds per flood, default 30]
#include "network/networklistener.h"
#include "network/networkmanager.h"
#include "peertestkit.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

const QByteArray statusAnswer = "true|Tavrin Integration is active";

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The agent's side: the manager with discovery off and a listener that
// answers every status request to every peer.
class StatusAnswerer : public NetworkListener
{
public:
    void onNetworkMessage(int type, QString) override
    {
        if (type == 35)
            NetworkManager::instance()->sendMessage(36, QString::fromUtf8(statusAnswer));
        else
            ++others;
    }
    qint64 others = 0;
};

int runNode()
{
    std::unique_ptr<QSettings> settings(AppSettings::open());
    settings->setValue(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
    settings.reset();
    NetworkManager manager(nullptr);
    StatusAnswerer answerer;
    print(QStringLiteral("port %1").arg(manager.serverPort()));
    // How much of the flood got through.
    QTimer handedOn;
    QObject::connect(&handedOn, &QTimer::timeout, [&answerer] { print(QStringLiteral("handed %1").arg(answerer.others)); });
    handedOn.start(1000);
    return QCoreApplication::exec();
}

// Links that connect and say nothing; each closed one is opened again.
class SilentLink : public QObject
{
public:
    SilentLink(const QHostAddress &from, quint16 port, QObject *parent)
        : QObject(parent)
        , from(from)
        , port(port)
    {
        connect(&socket, &QTcpSocket::disconnected, this, [this] { QTimer::singleShot(10, this, [this] { open(); }); });
        connect(&socket, &QTcpSocket::errorOccurred, this, [this] {
            if (socket.state() == QAbstractSocket::UnconnectedState)
                QTimer::singleShot(10, this, [this] { open(); });
        });
        open();
    }

private:
    void open()
    {
        if (socket.state() != QAbstractSocket::UnconnectedState)
            return;
        socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    QHostAddress from;
    quint16 port;
    QTcpSocket socket;
};

QHostAddress host(int third, int fourth)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(third).arg(fourth));
}

int runFlooder(const QString &kind, quint16 port)
{
    std::vector<std::unique_ptr<RawPeer>> flooders;
    QObject silent;
    const auto flooder = [&flooders, port](const QHostAddress &from, const std::function<QByteArray()> &flood) {
        flooders.push_back(std::make_unique<RawPeer>());
        if (flooders.back()->connectFrom(from, port, "flooder"))
            flooders.back()->keepSending(flood);
    };
    if (kind == QLatin1String("pings")) {
        for (int i = 0; i < 8; ++i)
            flooder(host(6, 1), endlessly(Cbor::nullMessage(1).repeated(64 * 1024 / 3)));
    } else if (kind == QLatin1String("texts")) {
        const QByteArray text = Cbor::message(37, QByteArray(PeerLinkReader::maxTextBytes - 64, 'x'));
        for (int i = 0; i < 64; ++i)
            flooder(host(7, 1 + i / 8), endlessly(text));
    } else {
        for (int i = 0; i < 64; ++i)
            new SilentLink(host(8, 1 + i / 8), port, &silent);
    }
    print(QStringLiteral("flooding"));
    return QCoreApplication::exec();
}

// A child process of this program, read line by line.
class Child
{
public:
    explicit Child(const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Child()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    // The newest line with prefix that has arrived by now.
    QString lastLine(const QString &prefix)
    {
        QString last;
        process.waitForReadyRead(0);
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(prefix))
                last = line.mid(prefix.size()).trimmed();
        }
        return last;
    }
    QString waitForLine(const QString &prefix, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line.mid(prefix.size()).trimmed();
            }
            process.waitForReadyRead(100);
        }
        return {};
    }
    qint64 pid() const { return process.processId(); }

private:
    QProcess process;
};

struct Usage
{
    qint64 rssKiB = 0;
    qint64 cpuTicks = 0;
};

Usage usageOf(qint64 pid)
{
    Usage usage;
    usage.rssKiB = residentKiB(pid);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
        usage.cpuTicks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    }
    return usage;
}

// A peer that asks for the status and times each answer.
class Prober
{
public:
    bool join(quint16 port)
    {
        socket.bind(host(5, 1));
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write(Cbor::greeting("asking peer"));
        // The agent's greeting back: the link is ready.
        return waitFor([this] { return received.startsWith(QByteArray::fromHex("9fa103")); }, 10000)
               && socket.state() == QAbstractSocket::ConnectedState;
    }

    // Asks once; the answer time in ms, or -1 when none came in 10 s.
    double ask()
    {
        const int before = answers;
        QElapsedTimer clock;
        clock.start();
        socket.write(Cbor::message(35, "?"));
        if (!waitFor([&] { return answers > before; }, 10000))
            return -1;
        return clock.nsecsElapsed() / 1e6;
    }

    QTcpSocket socket;

private:
    bool waitFor(const std::function<bool()> &done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done() && !deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(5);
            take();
        }
        return done();
    }

    void take()
    {
        static const QByteArray answer = Cbor::message(36, statusAnswer);
        static const QByteArray ping = Cbor::nullMessage(1);
        received += socket.readAll();
        for (qsizetype at = received.indexOf(answer, scanned); at >= 0; at = received.indexOf(answer, scanned)) {
            ++answers;
            scanned = at + answer.size();
        }
        // The agent drops a peer that leaves its pings unanswered.
        for (qsizetype at = received.indexOf(ping, pinged); at >= 0; at = received.indexOf(ping, pinged)) {
            socket.write(Cbor::nullMessage(2));
            pinged = at + ping.size();
        }
    }

    QByteArray received;
    qsizetype scanned = 0;
    qsizetype pinged = 0;
    int answers = 0;
};

struct Figures
{
    QList<double> answers; // ms; -1 for none
    qint64 peakRssKiB = 0;
    double cpuPercent = 0;
    double floodPerSecond = 0; // flood messages handed to the listener

    double quantile(double q) const
    {
        QList<double> sorted = answers;
        std::replace(sorted.begin(), sorted.end(), -1.0, 10000.0);
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted.at(qMin(sorted.size() - 1, int(q * sorted.size())));
    }
    int unanswered() const { return int(answers.count(-1.0)); }
};

// One run: a fresh agent, the flooder of the kind (none for the quiet
// run), then one status request every 1.1 s for the given time.
Figures run(const QString &flood, int seconds)
{
    Figures figures;
    Child node({QStringLiteral("node")});
    const quint16 port = quint16(node.waitForLine(QStringLiteral("port ")).toUInt());
    if (port == 0) {
        print(QStringLiteral("the agent did not start"));
        return figures;
    }
    Prober prober;
    if (!prober.join(port)) {
        print(QStringLiteral("the asking peer could not link"));
        return figures;
    }
    std::unique_ptr<Child> flooder;
    if (!flood.isEmpty()) {
        flooder = std::make_unique<Child>(QStringList{QStringLiteral("flood"), flood, QString::number(port)});
        flooder->waitForLine(QStringLiteral("flooding"));
        QTest::qWait(1000); // the flood under way
    }
    const Usage start = usageOf(node.pid());
    const qint64 handedBefore = node.lastLine(QStringLiteral("handed ")).toLongLong();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        figures.answers.append(prober.ask());
        for (int i = 0; i < 11; ++i) {
            figures.peakRssKiB = qMax(figures.peakRssKiB, usageOf(node.pid()).rssKiB);
            QTest::qWait(100);
        }
    }
    const Usage end = usageOf(node.pid());
    figures.floodPerSecond = double(node.lastLine(QStringLiteral("handed ")).toLongLong() - handedBefore)
                             / (clock.elapsed() / 1000.0);
    figures.cpuPercent = 100.0 * double(end.cpuTicks - start.cpuTicks) / double(sysconf(_SC_CLK_TCK))
                         / (clock.elapsed() / 1000.0);
    return figures;
}

// How long a new peer waits for its link to be ready while the slots are
// held by silent sockets.
double timeToLink(int seconds)
{
    Child node({QStringLiteral("node")});
    const quint16 port = quint16(node.waitForLine(QStringLiteral("port ")).toUInt());
    Child flooder({QStringLiteral("flood"), QStringLiteral("slots"), QString::number(port)});
    flooder.waitForLine(QStringLiteral("flooding"));
    QTest::qWait(2000); // every slot taken
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        Prober peer;
        if (peer.join(port))
            return clock.nsecsElapsed() / 1e6;
        QTest::qWait(2000); // the next announcement
    }
    return -1;
}

QString ratio(double ours, double reference)
{
    return reference > 0 ? QString::number(ours / reference, 'f', 1) : QStringLiteral("-");
}

void report(const QString &name, const Figures &ours, const Figures &quiet)
{
    print(QStringLiteral("%1: answers median %2 ms (quiet %3, ratio %4), 95th %5 ms (quiet %6, ratio %7), "
                         "longest %8 ms; %9 of %10 unanswered in 10 s; agent peak RSS %11 MiB (quiet %12, "
                         "ratio %13), CPU %14%, flood messages handed on %15 a second")
              .arg(name)
              .arg(ours.quantile(0.5), 0, 'f', 1).arg(quiet.quantile(0.5), 0, 'f', 1)
              .arg(ratio(ours.quantile(0.5), quiet.quantile(0.5)))
              .arg(ours.quantile(0.95), 0, 'f', 1).arg(quiet.quantile(0.95), 0, 'f', 1)
              .arg(ratio(ours.quantile(0.95), quiet.quantile(0.95)))
              .arg(ours.quantile(1.0), 0, 'f', 1).arg(ours.unanswered()).arg(ours.answers.size())
              .arg(ours.peakRssKiB / 1024).arg(quiet.peakRssKiB / 1024)
              .arg(ratio(double(ours.peakRssKiB), double(quiet.peakRssKiB)))
              .arg(ours.cpuPercent, 0, 'f', 0)
              .arg(ours.floodPerSecond, 0, 'f', 1));
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("node"))
        return runNode();
    if (arguments.value(1) == QLatin1String("flood"))
        return runFlooder(arguments.value(2), quint16(arguments.value(3).toUInt()));

    const int seconds = qMax(5, arguments.value(1, QStringLiteral("30")).toInt());
    const Figures quiet = run({}, seconds);
    report(QStringLiteral("quiet"), quiet, quiet);
    report(QStringLiteral("8 links from one address sending pings"), run(QStringLiteral("pings"), seconds), quiet);
    report(QStringLiteral("64 links sending 16 MiB texts"), run(QStringLiteral("texts"), seconds), quiet);
    const double linkMs = timeToLink(qMax(seconds, 90));
    print(QStringLiteral("8 addresses x 8 silent sockets: a new peer's link ready after %1")
              .arg(linkMs < 0 ? QStringLiteral("more than %1 s").arg(qMax(seconds, 90))
                             : QStringLiteral("%1 ms").arg(linkMs, 0, 'f', 1)));
    return 0;
}
