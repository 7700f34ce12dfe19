/*
 * Raises the quit, then gives the pool work a bounded wait and logs by name any job that outlives
 * it.
 */
#include "quit/orderedshutdown.h"

#include "quit/poolwork.h"
#include "quit/quitsignal.h"

#include <QDebug>
#include <QStringList>

namespace OrderedShutdown {

bool stopWork(int timeoutMs)
{
    // Raised before the wait, so that jobs blocked on answers are answered with failures and can
    // end within the time allowed.
    QuitSignal::raise();
    if (PoolWork::waitForAll(timeoutMs))
        return true;
    const QStringList still = PoolWork::running();
    qWarning().noquote() << QStringLiteral("Quit: work still running after %1 ms, the agent exits without it: %2")
                                .arg(timeoutMs)
                                .arg(still.isEmpty() ? QStringLiteral("unnamed pool work") : still.join(QStringLiteral(", ")));
    return false;
}

} // namespace OrderedShutdown
