#include <CommonAuth/EmailVerificationRejection.h>

namespace CommonAuth {

using Reason = EmailVerificationRejection::Reason;
using Action = EmailVerificationRejection::Action;

QString EmailVerificationRejection::rawValue(Reason reason) {
    switch (reason) {
    case Reason::invalid:
        return QStringLiteral("invalid");
    case Reason::expiredOrMissing:
        return QStringLiteral("expired_or_missing");
    case Reason::attemptsExhausted:
        return QStringLiteral("attempts_exhausted");
    case Reason::rateLimited:
        return QStringLiteral("rate_limited");
    case Reason::verificationFailed:
        return QStringLiteral("verification_failed");
    }
    return {};
}

QString EmailVerificationRejection::rawValue(Action action) {
    switch (action) {
    case Action::retry:
        return QStringLiteral("retry");
    case Action::requestNewCode:
        return QStringLiteral("request_new_code");
    case Action::retryLater:
        return QStringLiteral("retry_later");
    }
    return {};
}

std::optional<Reason> EmailVerificationRejection::reasonFromRawValue(const QString& rawValue) {
    for (const Reason reason : {Reason::invalid, Reason::expiredOrMissing, Reason::attemptsExhausted,
                                Reason::rateLimited, Reason::verificationFailed}) {
        if (EmailVerificationRejection::rawValue(reason) == rawValue)
            return reason;
    }
    return std::nullopt;
}

std::optional<Action> EmailVerificationRejection::actionFromRawValue(const QString& rawValue) {
    for (const Action action : {Action::retry, Action::requestNewCode, Action::retryLater}) {
        if (EmailVerificationRejection::rawValue(action) == rawValue)
            return action;
    }
    return std::nullopt;
}

} // namespace CommonAuth
