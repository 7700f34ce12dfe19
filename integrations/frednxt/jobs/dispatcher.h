#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>

namespace DoraVarezoreDuvu {

// The one queue of partner requests: at most one Dora Varezore Duvu request
// of the process is in flight. A job starts its request and returns; it
// reports the end of that request (success, failure or time-out alike) by
// requestCompleted exactly once, and only then does the next job start, on
// a later pass of the event loop.
//
// Threads: the dispatcher belongs to the main thread, whichever thread
// first asks for it, and runs every job there. enqueue and requestCompleted
// may be called from any thread: the queue is locked, and the work is
// posted to the main thread, so jobs start in the order their enqueues took
// the lock (FIFO per calling thread) and never inside enqueue itself.
//
// Failure rules: an empty job is skipped with a debug line; a job not
// completed within its guard (the request time-out plus a margin) is
// released with one log line, its request object deleted and its abandon
// handler called; a later completion of it is ignored. At the agent's quit
// (or QCoreApplication::aboutToQuit) the queue is dropped and the request in
// flight is deleted, which aborts it without signals; a caller waiting on a
// pool thread ends its wait on the quit itself (PartnerWait), as a failure.
// Created on first use, never destroyed.
class Dispatcher : public QObject
{
    Q_OBJECT
public:
    using Job = std::function<void()>;

    // The guard of a job enqueued without one: the fixed request time-out
    // plus the margin.
    static constexpr int defaultGuardMs = 300000 + 60000;
    static constexpr int defaultGuardMarginMs = 60000;

    static Dispatcher *instance();

    // Appends a copy of job at the back; it starts on a later pass of the
    // main thread's loop once no other job is in flight.
    static void enqueue(const Job &job);
    static void enqueue(const Job &job, int guardMs);
    // Ends the job in flight.
    static void requestCompleted();
    // Ends the job of this ticket only: a completion that comes after the
    // guard released its job, or after the exit, is ignored.
    static void requestCompleted(quint64 ticket);

    // Inside a running job (main thread): its ticket, for requestCompleted.
    quint64 runningTicket() const { return m_ticket; }
    // Inside a running job (main thread): the request object, deleted at
    // exit, or when the guard gives the job up, which then calls abandoned.
    void adoptRequest(QObject *request, std::function<void()> abandoned = {});

    // The margin added to a request's time-out for its guard (tests make it
    // short; it applies to jobs enqueued after the call).
    static int guardMarginMs();
    static void setGuardMarginMs(int ms);

    bool isProcessing() const;
    int waiting() const;

    // What the quit does: drops the queue and deletes the request in flight;
    // nothing starts afterwards. Main thread.
    void shutDown();

signals:
    void _requestCompleted();

private:
    struct Entry
    {
        Job job;
        int guardMs;
    };

    Dispatcher();
    void _process();
    void complete(quint64 ticket, bool anyTicket);
    void release();
    void guardExpired();

    mutable QMutex m_mutex;
    std::deque<Entry> m_queue;    // locked: appended from any thread
    bool m_processing = false;    // main thread only, like the rest below
    quint64 m_ticket = 0;
    QTimer m_guard;
    QPointer<QObject> m_inFlight;
    std::function<void()> m_abandoned;
    bool m_dropped = false;
};

// The entry points every partner wrapper shares (ApiScripts, ApiPatients).
class Client
{
public:
    static void enqueue(const Dispatcher::Job &job) { Dispatcher::enqueue(job); }
    static void requestCompleted() { Dispatcher::requestCompleted(); }

protected:
    ~Client() = default;
};

} // namespace DoraVarezoreDuvu
