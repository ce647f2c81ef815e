#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// A structured refusal of a verification code: why, what the user can do, and how many tries are left.
struct EmailVerificationRejection {
    enum class Reason { invalid, expiredOrMissing, attemptsExhausted, rateLimited, verificationFailed };
    enum class Action { retry, requestNewCode, retryLater };

    Reason reason = Reason::invalid;
    Action action = Action::retry;
    std::optional<qint64> attemptsRemaining;

    static QString rawValue(Reason reason);
    static QString rawValue(Action action);
    static std::optional<Reason> reasonFromRawValue(const QString& rawValue);
    static std::optional<Action> actionFromRawValue(const QString& rawValue);

    friend bool operator==(const EmailVerificationRejection&, const EmailVerificationRejection&) = default;
};

} // namespace CommonAuth
