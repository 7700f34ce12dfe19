// One peer-network node as a process of its own: the agent's NetworkManager
// with a listener, driven over stdin and reporting on stdout, one line each.
//   out: "port <server port>", "count <n> <names as JSON>", "message <type> <text>",
//        "stats <live link objects> <counted peers>"
//   in:  "send <type> <text>", "stats", "quit"
// With --handler the node also runs the integration handler (no local
// database, so it polls nothing) and follows each count line with
// "intervals <prescription poll ms> <invoice poll ms>". With --log it keeps
// the agent's day log in its home, as the agent does.
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/connection.h"
#include "network/networklistener.h"
#include "network/networkmanager.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

class PrintingListener : public NetworkListener
{
public:
    void onNetworkMessage(int type, QString text) override
    {
        say(QStringLiteral("message %1 %2").arg(type).arg(text));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--log"))) {
        QCoreApplication::setOrganizationName(QStringLiteral("Tavrin Hall Technology"));
        QCoreApplication::setApplicationName(QStringLiteral("Tavrin Integration"));
        new Logger(false);
    }
    // "--ping-interval <ms>" and "--pong-timeout <ms>" shorten the link's
    // clocks, so that a pulled cable is noticed in seconds.
    PeerLinkTimings timings = Connection::timings();
    const QStringList arguments = app.arguments();
    if (const int at = int(arguments.indexOf(QStringLiteral("--ping-interval"))); at > 0)
        timings.pingIntervalMs = arguments.value(at + 1).toInt();
    if (const int at = int(arguments.indexOf(QStringLiteral("--pong-timeout"))); at > 0)
        timings.pongTimeoutMs = arguments.value(at + 1).toInt();
    Connection::setTimingsForTesting(timings);

    // Link messages go to stderr; stdout carries the protocol above.
    NetworkManager manager(nullptr);
    PrintingListener listener;
    std::unique_ptr<IntegrationHandler> handler;
    if (app.arguments().contains(QStringLiteral("--handler")))
        handler = std::make_unique<IntegrationHandler>(nullptr, nullptr);
    // The handler's timers hear the count first: it connected before this.
    const auto sayIntervals = [&handler] {
        if (!handler)
            return;
        const auto interval = [&handler](const char *name) {
            return handler->findChild<QTimer *>(QLatin1String(name))->interval();
        };
        say(QStringLiteral("intervals %1 %2").arg(interval("prescriptionPollTimer")).arg(interval("invoicePollTimer")));
    };

    QObject::connect(&manager, &NetworkManager::connectionsCountChanged, &manager, [&manager, &sayIntervals](int count) {
        say(QStringLiteral("count %1 %2").arg(count).arg(QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(manager.connectionNames())).toJson(QJsonDocument::Compact))));
        sayIntervals();
    });
    sayIntervals();
    say(QStringLiteral("port %1").arg(manager.serverPort()));

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(chunk, int(got));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line == QLatin1String("quit")) {
                QCoreApplication::quit();
            } else if (line == QLatin1String("stats")) {
                say(QStringLiteral("stats %1 %2 %3").arg(Connection::liveCount()).arg(manager.connectionsCount())
                        .arg(manager.maxConnectionsSeen()));
            } else if (line.startsWith(QLatin1String("send "))) {
                manager.sendMessage(line.section(QLatin1Char(' '), 1, 1).toInt(), line.section(QLatin1Char(' '), 2));
            }
        }
    });
    return app.exec();
}
