#pragma once

#include <QString>

#include <optional>

namespace AnalyticsKit {

// Why a step of the sign-in funnel failed, as reported in the "reason" of its event.
enum class AuthFunnelFailure { invalidInput, rateLimited, network, cancelled, unavailable };

// "invalid_input", "rate_limited", "network", "cancelled" or "unavailable".
QString rawValue(AuthFunnelFailure failure);
// The failure whose raw value is exactly `rawValue`.
std::optional<AuthFunnelFailure> authFunnelFailureFromRawValue(const QString& rawValue);

} // namespace AnalyticsKit
