#include "quit/answerwait.h"

#include "quit/quitsignal.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

bool AnswerWait::finish(Outcome outcome)
{
    QMutexLocker lock(&mutex);
    if (result != Pending)
        return false;
    result = outcome;
    if (loop)
        QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
    return true;
}

AnswerWait::Outcome AnswerWait::wait(int timeoutMs)
{
    QEventLoop local;
    {
        QMutexLocker lock(&mutex);
        if (result != Pending)
            return result;
        loop = &local;
    }
    if (timeoutMs >= 0)
        QTimer::singleShot(timeoutMs, &local, [this] { finish(TimedOut); });
    if (QuitAware::exec(local))
        finish(Cancelled);
    QMutexLocker lock(&mutex);
    loop = nullptr;
    // A failure that the quit caused (a queue dropped, a reply aborted) may
    // come before the quit reaches this thread: it is the quit all the same.
    if (result != Succeeded && QuitSignal::isRaised())
        result = Cancelled;
    return result;
}
