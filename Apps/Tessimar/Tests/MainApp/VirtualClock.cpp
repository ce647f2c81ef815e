#include "VirtualClock.h"

#include <CommonKit/Sleep.h>

QCoro::Task<> VirtualClock::sleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
    token.throwIfCancelled();
    try {
        while (m_limit && m_elapsed + duration > *m_limit) {
            m_held = true;
            co_await CommonKit::sleepFor(std::chrono::milliseconds(2), token);
        }
    } catch (const CommonKit::CancelledError&) {
        m_held = false;
        throw;
    }
    m_held = false;
    // A wait cancelled while it was held ends without moving the clock on.
    token.throwIfCancelled();
    m_elapsed += duration;
    co_await CommonKit::sleepFor(std::chrono::milliseconds(0), token);
}
