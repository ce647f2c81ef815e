#pragma once

#include <Services/AccessibilityService.h>
#include <chrono>
#include <type_traits>

namespace OrvoKeyboardHelper {

// The time one read of an application may hold the accessibility thread, shared by all the calls of the
// read: each call waits for its answer only as long as is left of it, and none is made once it has run
// out. An application that does not answer costs the read that time at most, never the sum of its calls'
// time-outs, and the work queued behind the read (the next dictation's context, an insertion) does not wait
// for it. Service thread only.
class AccessibilityCallBudget {
public:
    // The least time left with which a call is still made.
    static constexpr std::chrono::milliseconds minimumCallTime{5};

    // When the read ends, the service's messaging time-out goes back to `callTimeout`, so that the calls
    // after it are not left with what was left of this read.
    AccessibilityCallBudget(AccessibilityService& service, std::chrono::milliseconds time,
                            std::chrono::milliseconds callTimeout);
    ~AccessibilityCallBudget();
    AccessibilityCallBudget(const AccessibilityCallBudget&) = delete;
    AccessibilityCallBudget& operator=(const AccessibilityCallBudget&) = delete;

    // Whether a call may still be made; sets the service's messaging time-out to the time left.
    bool allowsCall();
    // The answer of `call`, or an empty one once the time has run out.
    template <typename Call>
    std::invoke_result_t<Call> ask(Call call) {
        if (!allowsCall())
            return {};
        return call();
    }
    bool isSpent() const;

private:
    AccessibilityService& m_service;
    const std::chrono::steady_clock::time_point m_deadline;
    const std::chrono::milliseconds m_callTimeout;
};

} // namespace OrvoKeyboardHelper
