#pragma once

#include "handler/pollround.h"

#include <QDateTime>
#include <QList>
#include <QPointer>

#include <optional>

// The reads of one kind asked of one integration. One read holds the slot at
// a time, so that an answer, which cannot carry the window it was asked for
// through every integration's signal, belongs to the read its place tells.
//
// A read whose round gave up on it (the answer time-out) frees the slot for
// the next one but is still expected to answer: until it does, answers go
// to the oldest such read first, a failure to the read of its own window.
// Such a late answer is queued for no round, so it moves no last update
// time, and the read that took the slot keeps waiting for its own. If the
// read in the slot sees an answer taken that way and then times out itself,
// that answer was most likely its own (an earlier read never answered): it
// is not kept as late, so one lost answer cannot shift every later one.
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

    struct Window
    {
        QDateTime from;
        QDateTime to;
    };

    // Late reads kept at most; an older one beyond this is forgotten.
    static constexpr int maxLateReads = 4;

    // Returns true when the read is to start at once; otherwise it waits.
    // A read of a round that moves the last update time takes the place of
    // such a read still waiting, which is returned in replaced: the newer
    // window starts where the older did and reaches further.
    bool enqueue(const Read &read, std::optional<Read> *replaced = nullptr);
    // An answer came: the read it belongs to, if any. A failure names its window.
    std::optional<Read> takeAnswer(const std::optional<Window> &failedWindow = std::nullopt);
    // The round gave up on its read: the one in the slot frees it (and is kept
    // as late), a waiting one is dropped. Returns whether the slot was freed.
    bool abandon(const PollRound *round);
    // The next waiting read whose round is still open, now in the slot.
    std::optional<Read> startNext();
    // Removes and returns the reads still waiting for the slot.
    QList<Read> takeWaiting();

    bool isIdle() const { return !inFlight && waiting.isEmpty() && late.isEmpty(); }
    int lateCount() const { return int(late.size()); }
    int waitingCount() const { return int(waiting.size()); }

private:
    void dropClosedRounds();

    std::optional<Read> inFlight;
    // An answer was handed to a late read while the one in the slot waited.
    bool inFlightMayHaveAnswered = false;
    QList<Read> waiting;
    QList<Read> late;
};
