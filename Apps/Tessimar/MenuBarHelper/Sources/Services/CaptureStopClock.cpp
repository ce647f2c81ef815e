#include "CaptureStopClock.h"

#include <CommonKit/Sleep.h>

namespace OrvoKeyboardHelper {

namespace {

class ContinuousCaptureStopClock final : public CaptureStopClock {
public:
    std::chrono::nanoseconds now() const override {
        return std::chrono::steady_clock::now().time_since_epoch();
    }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override { return CommonKit::sleepFor(duration); }
};

} // namespace

std::shared_ptr<CaptureStopClock> CaptureStopClock::continuous() {
    static const std::shared_ptr<CaptureStopClock> clock = std::make_shared<ContinuousCaptureStopClock>();
    return clock;
}

} // namespace OrvoKeyboardHelper
