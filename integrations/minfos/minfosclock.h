#pragma once

#include <QDateTime>

#include <functional>

// The clock the product cache's expiry reads, so that tests can move time
// instead of sleeping.
namespace Minfos {

// The current local date-time, or the test clock's reading.
QDateTime now();
// Replaces the clock; an empty function restores the real one. Set it
// before the code under test runs, not while other threads read it.
void setClockForTesting(std::function<QDateTime()> clock);

} // namespace Minfos
