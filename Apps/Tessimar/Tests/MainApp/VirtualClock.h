#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>

#include <chrono>
#include <optional>

// Time that passes only through the waits of the code under test: each wait moves the clock on by its
// duration and resumes on the next turn of the event loop. A cancelled wait throws CancelledError. A test
// may hold the clock at a limit: a wait that would pass it waits until the limit is moved.
class VirtualClock {
public:
    void holdAt(std::chrono::milliseconds limit) {
        m_limit = limit;
        m_held = false;
    }
    // A wait is held at the limit now.
    bool isHeld() const { return m_held; }

    std::chrono::milliseconds elapsed() const { return m_elapsed; }
    quint64 nanoseconds() const { return quint64(m_elapsed.count()) * 1'000'000ULL; }
    double seconds() const { return double(m_elapsed.count()) / 1000.0; }
    void advance(std::chrono::milliseconds by) { m_elapsed += by; }

    QCoro::Task<> sleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token);

private:
    std::chrono::milliseconds m_elapsed{0};
    std::optional<std::chrono::milliseconds> m_limit;
    bool m_held = false;
};
