#include "RecordingOutputClock.h"

#include <TessimarCore/Services/Transcription/ContinuousSleep.h>

namespace OrvoKeyboardHelper {

namespace {

class ContinuousRecordingOutputClock final : public RecordingOutputClock {
public:
    Instant now() const override { return TessimarCore::continuousClockNow(); }

    QCoro::Task<> sleepUntil(Instant deadline, CommonKit::CancellationToken token) override {
        token.throwIfCancelled();
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
        if (remaining.count() > 0)
            co_await TessimarCore::continuousSleep(remaining, token);
    }
};

} // namespace

std::shared_ptr<RecordingOutputClock> RecordingOutputClock::continuous() {
    return std::make_shared<ContinuousRecordingOutputClock>();
}

} // namespace OrvoKeyboardHelper
