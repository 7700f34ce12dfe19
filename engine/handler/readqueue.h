#pragma once

#include "handler/pollround.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <optional>

// The reads of one kind asked of one integration. They run one at a time, so
// every answer belongs to exactly one poll round: an answer cannot carry the
// window it was asked for through every integration's signal, but its place
// in this queue tells it.
class ReadQueue
{
public:
    struct Read
    {
        QPointer<PollRound> round;
        QDateTime from;
        QDateTime to;
        bool ignoreRemoved = false;
    };

    // Returns true when the read is to start at once; otherwise it waits
    // behind the read in flight.
    bool enqueue(const Read &read);
    // The read in flight has answered: returns it (its round may be gone).
    std::optional<Read> takeAnswered();
    // The next waiting read whose round still waits for it, now in flight.
    std::optional<Read> startNext();

    bool hasReadInFlight() const { return inFlight.has_value(); }
    int waitingCount() const { return int(waiting.size()); }

private:
    void dropClosedRounds();

    std::optional<Read> inFlight;
    QList<Read> waiting;
};
