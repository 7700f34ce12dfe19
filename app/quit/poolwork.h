#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>

// The work the agent puts on Qt's global thread pool, each job under a name
// from the moment it is queued until it returns, so that the shutdown can
// wait for it with a bound and say which jobs did not end in time.
namespace PoolWork {

// Held by a job while it is queued or running.
class Entry
{
public:
    explicit Entry(const QString &name);
    ~Entry();
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

private:
    quint64 id;
};

// Starts job on the global pool.
void start(const QString &name, std::function<void()> job);

// The same through QtConcurrent, for callers that watch the future.
template <typename T>
QFuture<T> run(const QString &name, std::function<T()> job)
{
    auto entry = std::make_shared<Entry>(name);
    return QtConcurrent::run(QThreadPool::globalInstance(), [entry, job = std::move(job)]() mutable {
        const std::shared_ptr<Entry> held = std::move(entry);
        return job();
    });
}

// The names of the jobs queued or running now, oldest first.
QStringList running();

// Waits until the global pool and the extra pools have no work, or
// timeoutMs has passed, running the calling thread's events (user input
// aside) meanwhile, so that an answer a job waits for from this thread
// still comes. True when every pool ended its work.
bool waitForAll(int timeoutMs, const QList<QThreadPool *> &extraPools = {});

} // namespace PoolWork
