#include <AnalyticsKit/AuthFunnelFailure.h>

#include <array>

namespace AnalyticsKit {
namespace {

constexpr std::array failures{AuthFunnelFailure::invalidInput, AuthFunnelFailure::rateLimited,
                              AuthFunnelFailure::network, AuthFunnelFailure::cancelled,
                              AuthFunnelFailure::unavailable};

} // namespace

QString rawValue(AuthFunnelFailure failure) {
    switch (failure) {
    case AuthFunnelFailure::invalidInput:
        return QStringLiteral("invalid_input");
    case AuthFunnelFailure::rateLimited:
        return QStringLiteral("rate_limited");
    case AuthFunnelFailure::network:
        return QStringLiteral("network");
    case AuthFunnelFailure::cancelled:
        return QStringLiteral("cancelled");
    case AuthFunnelFailure::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

std::optional<AuthFunnelFailure> authFunnelFailureFromRawValue(const QString& value) {
    for (const AuthFunnelFailure failure : failures) {
        if (rawValue(failure) == value)
            return failure;
    }
    return std::nullopt;
}

} // namespace AnalyticsKit
