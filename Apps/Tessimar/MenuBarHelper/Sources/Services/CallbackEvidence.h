#pragma once

#include <mutex>

namespace OrvoKeyboardHelper {

// That a mute callback arrived after one write. A fresh one per write; cleared only before a rollback.
class CallbackEvidence {
public:
    void markObserved() {
        const std::lock_guard guard(m_lock);
        m_observed = true;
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
};

} // namespace OrvoKeyboardHelper
