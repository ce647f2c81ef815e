#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>

namespace OrvoKeyboard {

// The bound on restarting a helper that ended abnormally: at most `limit` restarts within any `window`,
// so a helper that cannot stay up is not started over and over. Times are of a monotonic clock, in
// nanoseconds. Main thread only.
class HelperRestartBudget {
public:
    static constexpr int limit = 3;
    static constexpr std::chrono::nanoseconds window = std::chrono::minutes(1);

    // Whether a restart may be made at `now`; one that may is counted.
    bool take(quint64 now);

private:
    std::deque<quint64> m_restarts;
};

} // namespace OrvoKeyboard
