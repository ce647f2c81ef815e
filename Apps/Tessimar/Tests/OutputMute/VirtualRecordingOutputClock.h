#pragma once

#include <CommonKit/Completion.h>
#include <Shared/OutputMute/RecordingOutputClock.h>

#include <functional>
#include <memory>
#include <vector>

namespace OrvoKeyboardHelper {

// Time that moves only when the test moves it: sleepers wake in deadline order, each at its exact instant,
// with the event loop run dry between two of them.
class VirtualRecordingOutputClock final : public RecordingOutputClock {
public:
    static constexpr Instant start = std::chrono::seconds(1000);

    Instant now() const override { return m_now; }
    QCoro::Task<> sleepUntil(Instant deadline, CommonKit::CancellationToken token) override;

    // Runs posted work until nothing is left to run now.
    static void settle();
    // Wakes, in order, every sleeper due by `instant`, then stands at `instant`.
    void advanceTo(Instant instant);
    void advanceBy(std::chrono::nanoseconds duration) { advanceTo(m_now + duration); }
    // Moves from sleeper to sleeper until `done` holds; false when nothing sleeps any more or `limit`
    // is passed first.
    bool runUntil(const std::function<bool()>& done, Instant limit);
    bool hasSleepers() const;

private:
    struct Sleeper {
        Instant deadline;
        std::shared_ptr<CommonKit::Completion<bool>> wake;
    };
    bool wakeNext(Instant limit);

    Instant m_now = start;
    std::vector<Sleeper> m_sleepers;
};

} // namespace OrvoKeyboardHelper
