#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace OrvoKeyboardHelper {

// The output-mute worker's time: instants on a clock that keeps counting while the computer sleeps, and
// sleeps until one. Replaced in tests by a clock they advance themselves.
class RecordingOutputClock {
public:
    using Instant = std::chrono::nanoseconds;

    virtual ~RecordingOutputClock() = default;
    virtual Instant now() const = 0;
    // Returns at `deadline` (at once when it has passed); throws CancelledError once `token` is
    // cancelled. Runs on the calling thread's event loop.
    virtual QCoro::Task<> sleepUntil(Instant deadline, CommonKit::CancellationToken token) = 0;

    // CLOCK_BOOTTIME with precise timers.
    static std::shared_ptr<RecordingOutputClock> continuous();
};

} // namespace OrvoKeyboardHelper
