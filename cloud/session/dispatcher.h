#pragma once

#include <QObject>

#include <deque>
#include <functional>

namespace TavrinEXCloud {

class TVXC_LoginRequest;

// The one queue of cloud requests: at most one request of the cloud client
// is on the wire. A job starts its request and returns; it reports the end
// of that request (success, failure or time-out alike) by calling
// requestCompleted exactly once, and only then does the next job start, on
// a later turn of the event loop.
//
// Threads: the dispatcher lives on the main thread and its queue and flag
// are touched there only. enqueue, enqueueFront and requestCompleted called
// on another thread are posted to the main thread in the order that thread
// made them, so a job always runs on the main thread. Created on first use,
// never destroyed.
class Dispatcher : public QObject
{
    Q_OBJECT
public:
    using Job = std::function<void()>;

    static Dispatcher *instance();

    // Back of the queue; runs the job before returning when idle (main thread).
    void enqueue(const Job &job);
    // Front of the queue: runs before every job already waiting.
    void enqueueFront(const Job &job);
    void requestCompleted();

    bool isProcessing() const { return processing; }
    int waiting() const { return int(queue.size()); }

signals:
    void _requestCompleted();

private:
    Dispatcher();
    bool postedToOwnThread(void (Dispatcher::*call)(const Job &), const Job &job);
    void _process();

    std::deque<Job> queue;
    bool processing = false;
};

// The entry points every user of the queue shares, and the login operations
// of the session and its wrappers.
class Client
{
public:
    virtual void authorise(const TVXC_LoginRequest &request) = 0;
    virtual void unauthorise() = 0;

    static void enqueue(const Dispatcher::Job &job);
    static void enqueueFront(const Dispatcher::Job &job);
    static void requestCompleted();

protected:
    ~Client() = default;
};

} // namespace TavrinEXCloud
