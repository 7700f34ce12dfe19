#include "handler/readqueue.h"

void ReadQueue::dropClosedRounds()
{
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [](const Read &r) { return !r.round || r.round->isFinished(); }),
                  waiting.end());
}

bool ReadQueue::enqueue(const Read &read)
{
    if (!inFlight) {
        inFlight = read;
        return true;
    }
    dropClosedRounds();
    waiting.append(read);
    return false;
}

std::optional<ReadQueue::Read> ReadQueue::takeAnswered()
{
    std::optional<Read> answered = inFlight;
    inFlight.reset();
    return answered;
}

std::optional<ReadQueue::Read> ReadQueue::startNext()
{
    dropClosedRounds();
    if (inFlight || waiting.isEmpty())
        return std::nullopt;
    inFlight = waiting.takeFirst();
    return inFlight;
}
