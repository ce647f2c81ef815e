#pragma once

#include <AnalyticsKit/AuthFunnelFailure.h>

#include <exception>

namespace OrvoKeyboard {

// The reason the sign-in funnel's failure events carry, for any error a code request or a sign-in ends
// with.
namespace RegisteredLoginAnalytics {

// Cancellation (ours, or a network request we aborted) is "cancelled", also inside an account error's
// network failure; other network failures are "network"; what the user typed is "invalid_input"; the
// service asking to wait is "rate_limited"; everything else "unavailable".
AnalyticsKit::AuthFunnelFailure failureReason(const std::exception_ptr& error);

} // namespace RegisteredLoginAnalytics
} // namespace OrvoKeyboard
