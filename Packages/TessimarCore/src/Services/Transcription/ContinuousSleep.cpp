#include <CommonKit/Sleep.h>
#include <TessimarCore/Services/Transcription/ContinuousSleep.h>

#include <algorithm>
#include <time.h>

namespace TessimarCore {
namespace {

using namespace std::chrono_literals;

// The longest a suspended computer's wait can overrun its deadline after resuming.
constexpr std::chrono::milliseconds step = 5s;

} // namespace

std::chrono::nanoseconds continuousClockNow() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

QCoro::Task<> continuousSleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
    const auto deadline = continuousClockNow() + duration;
    for (auto remaining = duration; remaining > 0ms;
         remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - continuousClockNow()))
        co_await CommonKit::sleepFor(std::min(remaining, step), token);
}

} // namespace TessimarCore
