// The agent with one kind of waiting work put in flight as it starts, for
// the quit tests. TAVRIN_QUIT_WORK names the work: "sixty-day" (the 60-day
// calculation, as the window starts it), "read:<published partner>" (a
// synchronous read on the pool, as the calculation makes it) or
// "analytics:<published partner>" (the cloud's upload request for that
// partner, through the handler's analytics road, once the partner is
// active; each stage of its files is written out as "file: <stage> <kind>").
// A line "quit" on standard input quits as the window's Quit does: through
// the QML engine's quit signal.
#include "agentmain.h"
#include "core/integrationapi.h"
#include "handler/integrationhandler.h"
#include "quit/poolwork.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

IntegrationApi *published(QQmlApplicationEngine &engine, const QString &name)
{
    return qobject_cast<IntegrationApi *>(engine.rootContext()->contextProperty(name).value<QObject *>());
}

void readOnPool(QQmlApplicationEngine &engine, const QString &name)
{
    const QPointer<IntegrationApi> target = published(engine, name);
    if (!target) {
        say(QStringLiteral("no partner ") + name);
        return;
    }
    const QDateTime to = QDateTime::currentDateTime();
    PoolWork::start(QStringLiteral("a test read of ") + name, [target, to, name] {
        QNetworkAccessManager manager;
        bool ok = false;
        say(QStringLiteral("reading ") + name);
        const QList<IntegrationItem *> items = target->readScriptsSync(to.addDays(-5), to, &manager, &ok);
        say(QStringLiteral("read ended: %1 records, ok %2").arg(items.size()).arg(ok));
        qDeleteAll(items);
    });
}

void extractWhenActive(QQmlApplicationEngine &engine, const QString &name)
{
    IntegrationApi *target = published(engine, name);
    if (!target) {
        say(QStringLiteral("no partner ") + name);
        return;
    }
    IntegrationHandler *handler = IntegrationHandler::instance();
    QObject::connect(handler, &IntegrationHandler::fileTransferStatusUpdate, handler,
                     [](IntegrationHandler::FileTransferStatus status, const QString &, const QString &kind) {
                         const char *stage = QMetaEnum::fromType<IntegrationHandler::FileTransferStatus>().valueToKey(status);
                         say(QStringLiteral("file: %1 %2").arg(QLatin1String(stage), kind));
                     });
    const auto extract = [handler, target] {
        const QDateTime to = QDateTime::currentDateTime();
        handler->extractAnalyticsData(target->dispensingName(), to.addDays(-5), to, false,
                                      QStringLiteral("upload-token"));
        say(QStringLiteral("extraction asked"));
    };
    if (target->isEnabledAndActive()) {
        extract();
        return;
    }
    const auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(target, &IntegrationApi::activeChanged, target, [target, once, extract] {
        if (!target->isEnabledAndActive())
            return;
        QObject::disconnect(*once);
        extract();
    });
}

void quitOnStandardInput(QQmlApplicationEngine &engine)
{
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &engine);
    QObject::connect(notifier, &QSocketNotifier::activated, &engine, [&engine, notifier] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            notifier->setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(n)).contains("quit"))
            emit engine.quit();
    });
}

} // namespace

int main(int argc, char *argv[])
{
    return runAgent(argc, argv, [](QQmlApplicationEngine &engine) {
        quitOnStandardInput(engine);
        // Once the start has settled, as a user's click would come: the
        // answer to the cloud login tried at start must not be taken for
        // the calculation's own.
        QTimer::singleShot(1000, &engine, [&engine] {
            const QString work = qEnvironmentVariable("TAVRIN_QUIT_WORK");
            if (work == QLatin1String("sixty-day"))
                IntegrationHandler::instance()->sixtyDayDispensingCalculate(
                    QStringLiteral("anna"), QStringLiteral("pw"), QStringLiteral("LOC-7"));
            else if (work.startsWith(QLatin1String("read:")))
                readOnPool(engine, work.mid(5));
            else if (work.startsWith(QLatin1String("analytics:")))
                extractWhenActive(engine, work.mid(10));
            say(QStringLiteral("work started: ") + work);
        });
    });
}
