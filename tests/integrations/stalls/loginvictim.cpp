// The agent for the stall test's rows whose partner login never ends. Once
// its start is through (the window and every partner made, the event loop
// about to run) it writes "started", then answers each line on standard
// input on the main thread:
//   "ping"           "pong <ms>": the longest the main thread's event loop
//                    went without turning since "started";
//   "state <name>"   "state <name> testing <0|1> active <0|1>" of the
//                    partner published as name;
//   "refresh <name>" that partner's refreshActive, as a poll round calls it,
//                    then "refreshed <name>".
// TAVRIN_FOXPRO_SERVER, when set, is added to every FoxPro connection string
// as its server, so that the driver standing in for FoxPro has one to log
// in to.
#include "agentmain.h"
#include "core/integrationapi.h"
#include "odbc/odbcstatement.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The longest gap between turns of the main thread's event loop.
class LoopWatch : public QObject
{
public:
    explicit LoopWatch(QObject *parent)
        : QObject(parent)
    {
        clock.start();
        connect(&tick, &QTimer::timeout, this, [this] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
        tick.start(5);
    }
    qint64 longestGap() const { return qMax(longest, clock.elapsed() - last); }

private:
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

IntegrationApi *published(QQmlApplicationEngine &engine, const QString &name)
{
    return qobject_cast<IntegrationApi *>(engine.rootContext()->contextProperty(name).value<QObject *>());
}

void answer(QQmlApplicationEngine &engine, const LoopWatch &watch, const QString &line)
{
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString name = line.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("ping")) {
        say(QStringLiteral("pong %1").arg(watch.longestGap()));
        return;
    }
    IntegrationApi *partner = published(engine, name);
    if (!partner) {
        say(QStringLiteral("no partner ") + name);
        return;
    }
    if (command == QLatin1String("state")) {
        say(QStringLiteral("state %1 testing %2 active %3")
                .arg(name)
                .arg(int(partner->isTestingConnection()))
                .arg(int(partner->isActive())));
    } else if (command == QLatin1String("refresh")) {
        partner->refreshActive();
        say(QStringLiteral("refreshed ") + name);
    }
}

void answerStandardInput(QQmlApplicationEngine &engine, const LoopWatch &watch)
{
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &engine);
    auto *pending = new QByteArray;
    QObject::connect(notifier, &QSocketNotifier::destroyed, [pending] { delete pending; });
    QObject::connect(notifier, &QSocketNotifier::activated, &engine, [&engine, &watch, notifier, pending] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            notifier->setEnabled(false);
            return;
        }
        pending->append(buffer, int(n));
        for (int end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            const QString line = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            if (!line.isEmpty())
                answer(engine, watch, line);
        }
    });
}

} // namespace

int main(int argc, char *argv[])
{
    const QString foxProServer = qEnvironmentVariable("TAVRIN_FOXPRO_SERVER");
    if (!foxProServer.isEmpty()) {
        OdbcStatement::setConnectionRewriteForTesting([foxProServer](const QString &connection) {
            return connection.contains(QLatin1String("Visual FoxPro"))
                ? connection + QStringLiteral("Server=%1;").arg(foxProServer)
                : connection;
        });
    }
    return runAgent(argc, argv, [](QQmlApplicationEngine &engine) {
        auto *watch = new LoopWatch(&engine);
        answerStandardInput(engine, *watch);
        say(QStringLiteral("started"));
    });
}
