/*
 * Holds the quit as one process-wide atomic flag, and emits a signal once from a main-thread
 * instance when the flag is raised. The QuitAware helpers use both: they connect to the signal
 * with queued calls and also check the flag, so a quit raised before or while they connect still
 * reaches the waiter.
 */
#include "quit/quitsignal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QNetworkReply>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> g_raised{false};

// A lock waiter looks at the quit this often.
constexpr int lockSliceMs = 50;

} // namespace

QuitSignal::QuitSignal() = default;

QuitSignal *QuitSignal::instance()
{
    // Made once, by the static's initialisation, and moved to the application's thread when an
    // application exists.
    static QuitSignal *const signal = [] {
        auto *created = new QuitSignal;
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return signal;
}

bool QuitSignal::isRaised()
{
    return g_raised.load();
}

void QuitSignal::raise()
{
    // exchange makes only the first caller emit, whatever thread it runs on.
    if (g_raised.exchange(true))
        return;
    emit instance()->raised();
}

QString QuitSignal::reason()
{
    return QStringLiteral("the agent is quitting");
}

void QuitSignal::resetForTesting()
{
    g_raised = false;
}

namespace QuitAware {

QMetaObject::Connection onRaised(QObject *context, std::function<void()> f)
{
    const QMetaObject::Connection connection =
        QObject::connect(QuitSignal::instance(), &QuitSignal::raised, context, f, Qt::QueuedConnection);
    // The flag is read after connecting, so a raise that falls in between runs f through the
    // signal and again here.
    if (QuitSignal::isRaised())
        QMetaObject::invokeMethod(context, f, Qt::QueuedConnection);
    return connection;
}

bool exec(QEventLoop &loop, QEventLoop::ProcessEventsFlags flags)
{
    // Queued, so a quit raised before exec() starts still ends the loop.
    const QMetaObject::Connection connection = onRaised(&loop, [&loop] { loop.quit(); });
    if (!QuitSignal::isRaised())
        loop.exec(flags);
    QObject::disconnect(connection);
    return QuitSignal::isRaised();
}

bool tryLock(QMutex &mutex, int timeoutMs)
{
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    while (!QuitSignal::isRaised()) {
        // Slices of at most lockSliceMs keep the quit checked; with timeoutMs 120 the tries last
        // 50, 50 and 20 ms, then the expired deadline returns false.
        const int slice = int(std::min<qint64>(deadline.remainingTime(), lockSliceMs));
        if (mutex.tryLock(slice))
            return true;
        if (deadline.hasExpired())
            return false;
    }
    return false;
}

void abortOnQuit(QNetworkReply *reply)
{
    if (reply)
        onRaised(reply, [reply] { reply->abort(); });
}

} // namespace QuitAware
