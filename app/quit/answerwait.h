#pragma once

#include <QMutex>

class QEventLoop;

// One wait of a worker thread for an answer that another thread gives (a
// cloud login, a partner request queued on the main thread). The waiting
// thread runs a local loop; the answering side records the outcome and
// quits that loop by a queued call, so an answer given before the loop
// runs is not lost. The first outcome counts: a late answer after a
// time-out or the quit changes nothing. Share it (std::shared_ptr) with
// whatever answers, so an answer that comes after the wait finds it alive.
class AnswerWait
{
public:
    enum Outcome { Pending, Succeeded, Failed, TimedOut, Cancelled };

    // Any thread; true for the first outcome only.
    bool finish(Outcome outcome);

    // Runs a loop on the calling thread until an outcome, timeoutMs (none
    // when negative) or the quit: Cancelled for every outcome but Succeeded
    // once the quit is raised.
    Outcome wait(int timeoutMs);

private:
    QMutex mutex;
    QEventLoop *loop = nullptr;
    Outcome result = Pending;
};
