#include "dvdstandin.h"

#include "log/logger.h"

#include <QTest>

bool DvdStandIn::start(QObject *owner)
{
    qInstallMessageHandler(Logger::loggerMessageHandler);
    log = new LogCapture(owner);
    return server.start();
}

// The wait comes first so that a job left over from an earlier test cannot send a request or log a
// line after the clearing; the result reports whether the queue settled in time.
bool DvdStandIn::reset()
{
    const bool idle = dvdQueueSettled();
    server.clearReplies();
    server.clearRequests();
    log->clear();
    return idle;
}

QString DvdStandIn::nxtBaseUrl() const
{
    return server.url(QLatin1String(nxtRoot)).toString();
}

QString DvdStandIn::tpiBaseUrl() const
{
    return server.url(QStringLiteral("/tpi")).toString();
}

std::shared_ptr<DoraVarezoreDuvu::General> DvdStandIn::general(int timeoutMs) const
{
    return std::make_shared<DoraVarezoreDuvu::General>(nxtBaseUrl(), QLatin1String(nxtSubscriptionKey), tpiBaseUrl(),
                                                       QLatin1String(tpiSubscriptionKey), QString(), timeoutMs, 2);
}

QStringList DvdStandIn::debugLines(const QString &prefix) const
{
    QStringList found;
    for (const QString &line : log->linesAfter(QStringLiteral("Debug: "))) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

bool dvdQueueSettled(int timeoutMs)
{
    auto *dispatcher = DoraVarezoreDuvu::Dispatcher::instance();
    // Polls the dispatcher's state while processing events; it returns false if the queue is still
    // busy or non-empty when timeoutMs runs out.
    return QTest::qWaitFor([dispatcher] { return !dispatcher->isProcessing() && dispatcher->waiting() == 0; },
                           timeoutMs);
}
