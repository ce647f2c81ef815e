#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace OrvoKeyboardHelper {

// That a mute callback arrived after one write. A fresh one per write; cleared only before a rollback.
class CallbackEvidence {
public:
    void markObserved() {
        std::function<void()> waker;
        {
            const std::lock_guard guard(m_lock);
            m_observed = true;
            waker = std::exchange(m_waker, nullptr);
        }
        if (waker)
            waker();
    }
    // Called once, on the marking thread, by the next mark; it must return at once.
    void onNextMark(std::function<void()> waker) {
        const std::lock_guard guard(m_lock);
        m_waker = std::move(waker);
    }
    void clear() {
        const std::lock_guard guard(m_lock);
        m_observed = false;
    }
    bool wasObserved() const {
        const std::lock_guard guard(m_lock);
        return m_observed;
    }

private:
    mutable std::mutex m_lock;
    bool m_observed = false;
    std::function<void()> m_waker;
};

} // namespace OrvoKeyboardHelper
