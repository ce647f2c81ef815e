#include "MenuBarAppState.h"

#include <CommonKit/Sleep.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>

namespace OrvoKeyboardHelper {

QCoro::Task<bool>
MenuBarAppState::waitForCaptureStop(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
                                    std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds poll{25};
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (receipt->isComplete())
            co_return true;
        co_await CommonKit::sleepFor(poll);
    }
    co_return receipt->isComplete();
}

} // namespace OrvoKeyboardHelper
