#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>

#include <chrono>

namespace TessimarCore {

// Waits for `duration` on a clock that keeps counting while the computer is suspended (CLOCK_BOOTTIME):
// Qt's timers pause during suspend, so the wait wakes in short steps and ends at the first step after
// the deadline. Throws CommonKit::CancelledError once `token` is cancelled.
QCoro::Task<> continuousSleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token = {});

// The time on that clock (since boot, suspended time included): a monotonic instant for deadlines that
// a wall-clock change must not move.
std::chrono::nanoseconds continuousClockNow();

} // namespace TessimarCore
