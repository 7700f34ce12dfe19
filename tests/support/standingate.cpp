/*
 * Keeps the gate's state under one mutex. hold(), holdReply() and slow() set the mode and reset
 * the counters; pass() and passBlocking() count each reply, then hold it, delay it or let it
 * through; release() ends the mode. A reply held by pass() is parked as a context and answer pair
 * and queued to that context on release. A caller held in passBlocking() sleeps on the condition
 * until the generation counter moves.
 */
#include "standingate.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

void StandInGate::hold()
{
    holdReply(0);
}

void StandInGate::holdReply(int n)
{
    QMutexLocker lock(&mutex);
    holding = true;
    heldReply = n;
    delayMs = 0;
    reachedCount = 0;
    heldCount = 0;
}

void StandInGate::slow(int milliseconds)
{
    // Releases first, so replies parked by an earlier hold() are answered rather than left
    // waiting.
    release();
    QMutexLocker lock(&mutex);
    delayMs = milliseconds;
    reachedCount = 0;
    heldCount = 0;
}

void StandInGate::release()
{
    QList<Parked> answers;
    {
        QMutexLocker lock(&mutex);
        holding = false;
        heldReply = 0;
        delayMs = 0;
        ++generation;
        answers.swap(parked);
        released.wakeAll();
    }
    // Answers run after the lock is dropped and are queued to each context's thread; a context
    // destroyed meanwhile reads as null through its QPointer, and its answer is skipped.
    for (const Parked &entry : qAsConst(answers)) {
        if (entry.context)
            QMetaObject::invokeMethod(entry.context.data(), entry.answer, Qt::QueuedConnection);
    }
}

bool StandInGate::isHolding() const
{
    QMutexLocker lock(&mutex);
    return holding;
}

bool StandInGate::isEngaged() const
{
    QMutexLocker lock(&mutex);
    return holding || delayMs > 0;
}

int StandInGate::everHeld() const
{
    QMutexLocker lock(&mutex);
    return heldCount;
}

int StandInGate::heldReplies() const
{
    QMutexLocker lock(&mutex);
    // With heldReply n, only the n-th reply is held, so this is 1 once it has arrived:
    // holdReply(3) gives 0 after two replies and 1 after four.
    return holding ? (heldReply == 0 ? reachedCount : (reachedCount >= heldReply ? 1 : 0)) : 0;
}

int StandInGate::reached() const
{
    QMutexLocker lock(&mutex);
    return reachedCount;
}

int StandInGate::waiting() const
{
    QMutexLocker lock(&mutex);
    return parked.size() + blocked;
}

void StandInGate::pass(QObject *context, const std::function<void()> &answer)
{
    int delay = 0;
    {
        QMutexLocker lock(&mutex);
        ++reachedCount;
        if (holding && (heldReply == 0 || heldReply == reachedCount)) {
            ++heldCount;
            parked.append({context, answer});
            return;
        }
        delay = delayMs;
    }
    if (delay > 0)
        QTimer::singleShot(delay, context, answer);
    else
        answer();
}

void StandInGate::passBlocking()
{
    int delay = 0;
    {
        QMutexLocker lock(&mutex);
        ++reachedCount;
        if (holding && (heldReply == 0 || heldReply == reachedCount)) {
            ++heldCount;
            const int heldIn = generation;
            ++blocked;
            // Waits for generation to change rather than on a flag, so a release quickly followed
            // by another hold() still frees this caller; the loop also absorbs spurious wakeups.
            while (generation == heldIn)
                released.wait(&mutex);
            --blocked;
            return;
        }
        delay = delayMs;
    }
    if (delay > 0)
        QThread::msleep(ulong(delay));
}
