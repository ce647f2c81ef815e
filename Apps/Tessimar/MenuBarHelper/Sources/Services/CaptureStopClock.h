#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace OrvoKeyboardHelper {

// The monotonic time on which the session waits for a capture stop to be confirmed, and sleeps between
// its looks at the receipt. The running helper uses the continuous clock; tests move a clock of their own.
class CaptureStopClock {
public:
    virtual ~CaptureStopClock() = default;

    virtual std::chrono::nanoseconds now() const = 0;
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;

    // The process's monotonic clock, sleeping on the calling thread's event loop.
    static std::shared_ptr<CaptureStopClock> continuous();
};

} // namespace OrvoKeyboardHelper
