/*
 * Keeps the partner queue on one object that lives on the application's thread. enqueue appends
 * under the mutex and posts _process. _process pops a job only when none is in flight and the
 * queue is not dropped; it then bumps the ticket, starts the guard and runs the job. A completion
 * and the guard's expiry both go through release, which clears the in-flight state and queues
 * another pass. shutDown clears that state itself and bumps the ticket.
 */
#include "frednxt/jobs/dispatcher.h"

#include "quit/quitsignal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <atomic>

namespace DoraVarezoreDuvu {

namespace {
// Atomic because queuePartnerCall reads it on whichever thread queues a call, while tests set it.
std::atomic<int> guardMargin{Dispatcher::defaultGuardMarginMs};
} // namespace

Dispatcher *Dispatcher::instance()
{
    // A function-local static is initialised once, even when several threads ask first. Without an
    // application, the dispatcher stays on the creating thread and gets no quit hooks.
    static Dispatcher *const dispatcher = [] {
        auto *created = new Dispatcher;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            created->moveToThread(app->thread());
            connect(app, &QCoreApplication::aboutToQuit, created, &Dispatcher::shutDown);
            // The agent's quit comes first: its waiters are answered while
            // the pool still drains.
            QuitAware::onRaised(created, [created] { created->shutDown(); });
        }
        return created;
    }();
    return dispatcher;
}

Dispatcher::Dispatcher()
    : m_guard(this)
{
    m_guard.setSingleShot(true);
    connect(&m_guard, &QTimer::timeout, this, &Dispatcher::guardExpired);
    // Queued, so the next job never starts inside release, which can run within the finishing
    // job's own signal handler.
    connect(this, &Dispatcher::_requestCompleted, this, &Dispatcher::_process, Qt::QueuedConnection);
}

int Dispatcher::guardMarginMs()
{
    return guardMargin;
}

void Dispatcher::setGuardMarginMs(int ms)
{
    guardMargin = ms;
}

void Dispatcher::enqueue(const Job &job)
{
    enqueue(job, defaultGuardMs);
}

void Dispatcher::enqueue(const Job &job, int guardMs)
{
    Dispatcher *dispatcher = instance();
    {
        QMutexLocker lock(&dispatcher->m_mutex);
        dispatcher->m_queue.push_back({job, guardMs});
    }
    // One post per enqueue; extra passes of _process find a job in flight or an empty queue and
    // return.
    QMetaObject::invokeMethod(dispatcher, &Dispatcher::_process, Qt::QueuedConnection);
}

void Dispatcher::requestCompleted()
{
    Dispatcher *dispatcher = instance();
    // Direct on the dispatcher's thread, so the queue is released before the caller goes on; from
    // another thread it is posted. This form releases whatever is in flight, with no ticket check.
    QMetaObject::invokeMethod(dispatcher, [dispatcher] { dispatcher->complete(0, true); },
                              QThread::currentThread() == dispatcher->thread() ? Qt::DirectConnection
                                                                               : Qt::QueuedConnection);
}

void Dispatcher::requestCompleted(quint64 ticket)
{
    Dispatcher *dispatcher = instance();
    QMetaObject::invokeMethod(dispatcher, [dispatcher, ticket] { dispatcher->complete(ticket, false); },
                              QThread::currentThread() == dispatcher->thread() ? Qt::DirectConnection
                                                                               : Qt::QueuedConnection);
}

bool Dispatcher::isProcessing() const
{
    return m_processing;
}

int Dispatcher::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_queue.size());
}

void Dispatcher::complete(quint64 ticket, bool anyTicket)
{
    // Example: the guard releases the job with ticket 5 and the next job starts as 6. A late
    // requestCompleted(5) fails ticket != m_ticket and is ignored.
    if (!anyTicket && (!m_processing || ticket != m_ticket)) {
        qDebug() << "DoraVarezoreDuvu::Dispatcher::requestCompleted" << "ignored for a released request";
        return;
    }
    qDebug() << "DoraVarezoreDuvu::Dispatcher::requestCompleted" << "queue size =" << waiting();
    release();
}

void Dispatcher::adoptRequest(QObject *request, std::function<void()> abandoned)
{
    m_inFlight = request;
    m_abandoned = std::move(abandoned);
}

void Dispatcher::release()
{
    m_guard.stop();
    m_inFlight = nullptr;
    m_abandoned = nullptr;
    m_processing = false;
    emit _requestCompleted();
}

void Dispatcher::guardExpired()
{
    if (!m_processing)
        return;
    qDebug() << "DoraVarezoreDuvu::Dispatcher: the request in flight did not complete within"
             << m_guard.interval() << "ms; the queue goes on without it";
    const QPointer<QObject> request = m_inFlight;
    const std::function<void()> abandoned = std::move(m_abandoned);
    release();
    // Deleting it aborts its request without signals, so the abandon
    // handler's answer is the only one.
    delete request.data();
    if (abandoned)
        abandoned();
}

void Dispatcher::_process()
{
    Entry entry;
    {
        QMutexLocker lock(&m_mutex);
        qDebug() << "DoraVarezoreDuvu::Dispatcher::_process" << "_processing =" << m_processing
                 << "size =" << m_queue.size();
        if (m_processing || m_queue.empty() || m_dropped)
            return;
        entry = std::move(m_queue.front());
        m_queue.pop_front();
    }
    // An empty job takes no ticket and no guard; _requestCompleted posts another pass for the next
    // entry.
    if (!entry.job) {
        qDebug() << "DoraVarezoreDuvu::Dispatcher::_process" << "skipped an empty job";
        emit _requestCompleted();
        return;
    }
    m_processing = true;
    // Bumped before the job runs, so runningTicket inside the job reads this job's ticket.
    ++m_ticket;
    m_guard.start(entry.guardMs);
    entry.job();
}

void Dispatcher::shutDown()
{
    {
        QMutexLocker lock(&m_mutex);
        m_dropped = true;
        m_queue.clear();
    }
    m_guard.stop();
    m_processing = false;
    ++m_ticket;   // a late completion of the request in flight is ignored
    m_abandoned = nullptr;
    delete m_inFlight.data();
}

} // namespace DoraVarezoreDuvu
