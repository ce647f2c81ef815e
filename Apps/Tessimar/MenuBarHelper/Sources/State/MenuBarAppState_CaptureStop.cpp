#include "MenuBarAppState.h"

#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>

namespace OrvoKeyboardHelper {

QCoro::Task<bool>
MenuBarAppState::waitForCaptureStop(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
                                    std::chrono::milliseconds timeout,
                                    std::shared_ptr<CaptureStopClock> clock) {
    constexpr std::chrono::milliseconds poll{25};
    const std::chrono::nanoseconds deadline = clock->now() + timeout;
    while (clock->now() < deadline) {
        if (receipt->isComplete())
            co_return true;
        co_await clock->sleep(poll);
    }
    co_return receipt->isComplete();
}

} // namespace OrvoKeyboardHelper
