/*
 * Puts cloud requests in one line through a single dispatcher on the main thread. enqueue and
 * enqueueFront add a job and try to start it. _process starts the front job only while no request
 * is running, and sets the flag when it does. requestCompleted clears the flag and, through a
 * queued signal, starts the next job on a later turn. Calls from other threads are first posted to
 * the dispatcher's thread.
 */
#include "session/dispatcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace TavrinEXCloud {

Dispatcher *Dispatcher::instance()
{
    // The static initialiser builds it once. It is moved to the application's thread when an
    // application exists; otherwise it stays on the thread that first asked for it.
    static Dispatcher *const dispatcher = [] {
        auto *created = new Dispatcher;
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return dispatcher;
}

Dispatcher::Dispatcher()
{
    // The connection is queued, so the next job starts after the handlers of the finishing request
    // return, not inside them.
    connect(this, &Dispatcher::_requestCompleted, this, &Dispatcher::_process, Qt::QueuedConnection);
}

bool Dispatcher::postedToOwnThread(void (Dispatcher::*call)(const Job &), const Job &job)
{
    if (QThread::currentThread() == thread())
        return false;
    QMetaObject::invokeMethod(this, [this, call, job] { (this->*call)(job); }, Qt::QueuedConnection);
    return true;
}

void Dispatcher::enqueue(const Job &job)
{
    if (postedToOwnThread(&Dispatcher::enqueue, job))
        return;
    queue.push_back(job);
    _process();
}

void Dispatcher::enqueueFront(const Job &job)
{
    if (postedToOwnThread(&Dispatcher::enqueueFront, job))
        return;
    queue.push_front(job);
    _process();
}

void Dispatcher::requestCompleted()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &Dispatcher::requestCompleted, Qt::QueuedConnection);
        return;
    }
    qDebug() << "TavrinEXCloud::Dispatcher::requestCompleted" << "queue size =" << queue.size();
    processing = false;
    emit _requestCompleted();
}

void Dispatcher::_process()
{
    qDebug() << "TavrinEXCloud::Dispatcher::_process" << "_processing =" << processing << "size =" << queue.size();
    if (processing || queue.empty())
        return;
    processing = true;
    const Job job = queue.front();
    queue.pop_front();
    job();
}

void Client::enqueue(const Dispatcher::Job &job)
{
    Dispatcher::instance()->enqueue(job);
}

void Client::enqueueFront(const Dispatcher::Job &job)
{
    Dispatcher::instance()->enqueueFront(job);
}

void Client::requestCompleted()
{
    Dispatcher::instance()->requestCompleted();
}

} // namespace TavrinEXCloud
