#pragma once

#include <mutex>

namespace OrvoKeyboardHelper {

// Turns a burst of route-change callbacks into passes of worker work that never overlap: the callback
// that finds the gate idle starts a drain; callbacks during a pass owe exactly one more pass.
class RouteChangeGate {
public:
    // True: the caller must start a drain. False: one is running and will make another pass.
    bool begin() {
        const std::lock_guard guard(m_lock);
        if (m_running) {
            m_pending = true;
            return false;
        }
        m_running = true;
        return true;
    }
    // True: a callback arrived during the pass, so the drain makes another; false: the drain ends.
    bool endPass() {
        const std::lock_guard guard(m_lock);
        if (m_pending) {
            m_pending = false;
            return true;
        }
        m_running = false;
        return false;
    }
    bool isActive() const {
        const std::lock_guard guard(m_lock);
        return m_running || m_pending;
    }

private:
    mutable std::mutex m_lock;
    bool m_running = false;
    bool m_pending = false;
};

} // namespace OrvoKeyboardHelper
