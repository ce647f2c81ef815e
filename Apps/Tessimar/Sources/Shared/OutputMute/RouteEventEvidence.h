#pragma once

#include <cstdint>
#include <mutex>

namespace OrvoKeyboardHelper {

// A revision count of route events, so worker code can tell whether one happened between two moments.
class RouteEventEvidence {
public:
    void markObserved() {
        const std::lock_guard guard(m_lock);
        ++m_value;
    }
    std::uint64_t revision() const {
        const std::lock_guard guard(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    std::uint64_t m_value = 0;
};

} // namespace OrvoKeyboardHelper
