/*
 * Keeps at most one read in the slot, plus a waiting list and a short late list, and moves reads
 * between them as answers arrive and rounds give up. enqueue fills an empty slot or queues the
 * read. takeAnswer matches an answer to a late read or to the slot. abandon moves the slot's read
 * to the late list, and startNext refills the slot from reads whose round is still open.
 */
#include "handler/readqueue.h"

#include <algorithm>
#include <utility>

namespace {

bool sameWindow(const ReadQueue::Read &read, const ReadQueue::Window &window)
{
    return read.from == window.from && read.to == window.to;
}

} // namespace

void ReadQueue::dropClosedRounds()
{
    // A read whose round object is gone or already finished would start a read that no round waits
    // for.
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [](const Read &r) { return !r.round || r.round->isFinished(); }),
                  waiting.end());
}

bool ReadQueue::enqueue(const Read &read, std::optional<Read> *replaced)
{
    if (!inFlight) {
        inFlight = read;
        inFlightMayHaveAnswered = false;
        return true;
    }
    dropClosedRounds();
    if (read.round && read.round->movesBookmark()) {
        // Because of this replacement, the waiting list never holds more than one read whose round
        // moves the bookmark.
        const auto older = std::find_if(waiting.begin(), waiting.end(), [](const Read &r) {
            return r.round && r.round->movesBookmark();
        });
        if (older != waiting.end()) {
            if (replaced)
                *replaced = *older;
            *older = read;
            return false;
        }
    }
    waiting.append(read);
    return false;
}

std::optional<ReadQueue::Read> ReadQueue::takeAnswer(const std::optional<Window> &failedWindow)
{
    const auto takeInFlight = [this] {
        std::optional<Read> answered = inFlight;
        inFlight.reset();
        inFlightMayHaveAnswered = false;
        return answered;
    };
    if (failedWindow) {
        const auto match = std::find_if(late.begin(), late.end(),
                                        [&](const Read &r) { return sameWindow(r, *failedWindow); });
        if (match != late.end()) {
            const Read answered = *match;
            late.erase(match);
            return answered;
        }
        if (inFlight && sameWindow(*inFlight, *failedWindow))
            return takeInFlight();
    }
    // An answer with no matching failed window goes to the oldest late read; the slot's read keeps
    // waiting but is marked as possibly answered.
    if (!late.isEmpty()) {
        if (inFlight)
            inFlightMayHaveAnswered = true;
        return late.takeFirst();
    }
    if (inFlight)
        return takeInFlight();
    return std::nullopt;
}

bool ReadQueue::abandon(const PollRound *round)
{
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [round](const Read &r) { return r.round.data() == round; }),
                  waiting.end());
    if (!inFlight || inFlight->round.data() != round)
        return false;
    if (!inFlightMayHaveAnswered) {
        late.append(*inFlight);
        // With maxLateReads at 4, a fifth late read pushes out the oldest one.
        while (late.size() > maxLateReads)
            late.removeFirst();
    }
    inFlight.reset();
    inFlightMayHaveAnswered = false;
    return true;
}

std::optional<ReadQueue::Read> ReadQueue::startNext()
{
    dropClosedRounds();
    if (inFlight || waiting.isEmpty())
        return std::nullopt;
    inFlight = waiting.takeFirst();
    inFlightMayHaveAnswered = false;
    return inFlight;
}

QList<ReadQueue::Read> ReadQueue::takeWaiting()
{
    return std::exchange(waiting, {});
}
