/*
 * Serves the time through a replaceable function, so tests control what now() returns.
 */
#include "minfosclock.h"

namespace Minfos {
namespace {

std::function<QDateTime()> &testClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QDateTime now()
{
    const std::function<QDateTime()> &clock = testClock();
    // An empty function means the system clock.
    return clock ? clock() : QDateTime::currentDateTime();
}

void setClockForTesting(std::function<QDateTime()> clock)
{
    testClock() = std::move(clock);
}

} // namespace Minfos
