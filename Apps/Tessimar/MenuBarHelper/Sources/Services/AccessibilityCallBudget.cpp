#include <Services/AccessibilityCallBudget.h>

namespace OrvoKeyboardHelper {

using Clock = std::chrono::steady_clock;

AccessibilityCallBudget::AccessibilityCallBudget(AccessibilityService& service,
                                                 std::chrono::milliseconds time,
                                                 std::chrono::milliseconds callTimeout)
    : m_service(service)
    , m_deadline(Clock::now() + time)
    , m_callTimeout(callTimeout) {}

AccessibilityCallBudget::~AccessibilityCallBudget() {
    m_service.setMessagingTimeout(m_callTimeout);
}

bool AccessibilityCallBudget::isSpent() const {
    return Clock::now() + minimumCallTime > m_deadline;
}

bool AccessibilityCallBudget::allowsCall() {
    // No call with only a sliver of time left: the wait before it may have ended a millisecond short of
    // its time-out (counted in whole milliseconds), and the call could only be one more request the
    // application cannot answer in time.
    const auto left = std::chrono::floor<std::chrono::milliseconds>(m_deadline - Clock::now());
    if (left < minimumCallTime)
        return false;
    m_service.setMessagingTimeout(left);
    return true;
}

} // namespace OrvoKeyboardHelper
