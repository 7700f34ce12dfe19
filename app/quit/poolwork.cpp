/*
 * Keeps a registry of named pool jobs. An Entry adds its name when it is made and removes it when
 * destroyed, and the job's lambda holds the only shared reference to it, so a name stays listed
 * from queueing until the job returns. waitForAll polls every pool in short turns and runs the
 * calling thread's events between turns.
 */
#include "quit/poolwork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace PoolWork {

namespace {

// Each job's name by its number, so the oldest comes first.
struct Registry
{
    QMutex mutex;
    QMap<quint64, QString> names;
    quint64 next = 0;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// How long one turn of the wait sleeps in a pool before it runs events.
constexpr int turnMs = 20;

} // namespace

Entry::Entry(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Numbers only grow, so the map's key order is the order in which jobs were queued.
    id = ++r.next;
    r.names.insert(id, name);
}

Entry::~Entry()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.names.remove(id);
}

void start(const QString &name, std::function<void()> job)
{
    auto entry = std::make_shared<Entry>(name);
    QThreadPool::globalInstance()->start([entry, job = std::move(job)]() mutable {
        // Moved into a local, so the Entry goes when the job returns rather than whenever the pool
        // releases the lambda.
        const std::shared_ptr<Entry> held = std::move(entry);
        job();
    });
}

QStringList running()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.names.values();
}

bool waitForAll(int timeoutMs, const QList<QThreadPool *> &extraPools)
{
    QList<QThreadPool *> pools{QThreadPool::globalInstance()};
    pools += extraPools;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool idle = true;
        for (QThreadPool *pool : qAsConst(pools)) {
            // A null pool counts as idle, and each pool is waited on for at most turnMs per turn,
            // so no single pool holds up the events.
            if (pool && !pool->waitForDone(turnMs))
                idle = false;
        }
        if (idle)
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace PoolWork
