#include "ManualCaptureStopClock.h"

#include <algorithm>

QCoro::Task<> ManualCaptureStopClock::sleep(std::chrono::milliseconds duration) {
    SleepAwaiter awaiter(*this, m_now + duration);
    co_await awaiter;
}

void ManualCaptureStopClock::advance(std::chrono::milliseconds by) {
    const std::chrono::nanoseconds target = m_now + by;
    for (;;) {
        const auto next =
            std::min_element(m_sleepers.begin(), m_sleepers.end(),
                             [](const Sleeper& a, const Sleeper& b) { return a.wakeAt < b.wakeAt; });
        if (next == m_sleepers.end() || next->wakeAt > target)
            break;
        const Sleeper woken = *next;
        m_sleepers.erase(next);
        m_now = woken.wakeAt;
        woken.handle.resume(); // may sleep again, within this advance when still before the target
    }
    m_now = target;
}

std::chrono::milliseconds ManualCaptureStopClock::elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - start);
}
