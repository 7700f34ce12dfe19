#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QWaitCondition>

#include <functional>

// Where a stand-in's replies wait: open (answered at once), slowed (each
// reply waits a fixed time) or held (every reply waits until the test
// releases it). A stand-in on an event loop parks its answer with pass(); a
// stand-in that answers on the caller's own thread (a statement hook) waits
// in passBlocking(). Any thread.
class StandInGate
{
public:
    StandInGate() = default;
    StandInGate(const StandInGate &) = delete;
    StandInGate &operator=(const StandInGate &) = delete;

    // From now on every reply waits for release().
    void hold();
    // From now on only the n-th reply (from 1) waits for release(); the
    // others pass at once.
    void holdReply(int n);
    // From now on every reply waits milliseconds.
    void slow(int milliseconds);
    // Answers the held replies and lets every later one through.
    void release();

    bool isHolding() const;
    // Holding or slowing: a reply will not go out at once.
    bool isEngaged() const;
    // The replies that came to the gate since it was last held or slowed.
    int reached() const;
    // The held replies not answered yet.
    int waiting() const;
    // The replies being held now (0 once released).
    int heldReplies() const;
    // The replies held since the gate was last held or slowed, released or not.
    int everHeld() const;

    // Runs answer in context's thread: now, after the delay, or on release.
    void pass(QObject *context, const std::function<void()> &answer);
    // Returns now, after the delay, or on release.
    void passBlocking();

private:
    struct Parked
    {
        QPointer<QObject> context;
        std::function<void()> answer;
    };

    mutable QMutex mutex;
    QWaitCondition released;
    bool holding = false;
    int heldReply = 0;          // 0: every reply while holding
    int delayMs = 0;
    int reachedCount = 0;
    int heldCount = 0;
    int generation = 0;
    QList<Parked> parked;
    int blocked = 0;
};
