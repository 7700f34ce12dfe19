#include "dvdstandin.h"

#include "log/logger.h"


bool DvdStandIn::start(QObject *owner)
{
    qInstallMessageHandler(Logger::loggerMessageHandler);
    log = new LogCapture(owner);
    return server.start();
}

bool DvdStandIn::reset()
{
    server.clearReplies();
    server.clearRequests();
    log->clear();
    return true;
}

QString DvdStandIn::nxtBaseUrl() const
{
    return server.url(QLatin1String(nxtRoot)).toString();
}

QString DvdStandIn::tpiBaseUrl() const
{
    return server.url(QStringLiteral("/tpi")).toString();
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
