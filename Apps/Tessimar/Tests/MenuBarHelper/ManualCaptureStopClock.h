#pragma once

#include <QCoroTask>

#include <Services/CaptureStopClock.h>
#include <coroutine>
#include <vector>

// A capture-stop clock that moves only when the test advances it; sleepers wake, in the order of their
// wake times, inside advance().
class ManualCaptureStopClock final : public OrvoKeyboardHelper::CaptureStopClock {
public:
    std::chrono::nanoseconds now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    void advance(std::chrono::milliseconds by);
    // How long the clock has run since it was made.
    std::chrono::milliseconds elapsed() const;
    std::size_t sleeperCount() const { return m_sleepers.size(); }

private:
    struct Sleeper {
        std::chrono::nanoseconds wakeAt;
        std::coroutine_handle<> handle;
    };

    class SleepAwaiter {
    public:
        SleepAwaiter(ManualCaptureStopClock& clock, std::chrono::nanoseconds wakeAt)
            : m_clock(clock)
            , m_wakeAt(wakeAt) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            m_clock.m_sleepers.push_back({m_wakeAt, handle});
        }
        void await_resume() const noexcept {}

    private:
        ManualCaptureStopClock& m_clock;
        std::chrono::nanoseconds m_wakeAt;
    };

    static constexpr std::chrono::nanoseconds start{std::chrono::hours(1)};
    std::chrono::nanoseconds m_now = start;
    std::vector<Sleeper> m_sleepers;
};
