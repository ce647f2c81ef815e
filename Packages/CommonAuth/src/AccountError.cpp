#include <CommonAuth/AccountError.h>
#include <CommonKit/LogKit.h>

#include <QCoreApplication>

#include <utility>

namespace CommonAuth {
namespace {

QString translated(const char* key) {
    return QCoreApplication::translate("CommonAuth", key);
}

} // namespace

AccountError AccountError::invalidCode(QString message) {
    AccountError error(Kind::invalidCode);
    error.m_message = std::move(message);
    return error;
}

AccountError AccountError::verificationRejected(EmailVerificationRejection rejection) {
    AccountError error(Kind::verificationRejected);
    error.m_rejection = rejection;
    return error;
}

AccountError AccountError::codeSendFailed(QString message) {
    AccountError error(Kind::codeSendFailed);
    error.m_message = std::move(message);
    return error;
}

AccountError AccountError::tooManyAttempts(qint64 retryAfter) {
    AccountError error(Kind::tooManyAttempts);
    error.m_retryAfter = retryAfter;
    return error;
}

AccountError AccountError::authError(AuthError authError) {
    AccountError error(Kind::authError);
    error.m_authError = std::move(authError);
    return error;
}

AccountError AccountError::serverError(int statusCode, QString message) {
    AccountError error(Kind::serverError);
    error.m_statusCode = statusCode;
    error.m_message = std::move(message);
    return error;
}

AccountError AccountError::networkError(std::exception_ptr underlying) {
    AccountError error(Kind::networkError);
    error.m_underlying = std::move(underlying);
    return error;
}

QString AccountError::errorDescription() const {
    using Reason = EmailVerificationRejection::Reason;
    switch (m_kind) {
    case Kind::invalidCode:
        return translated("error.account.invalidCode");
    case Kind::verificationRejected:
        switch (m_rejection->reason) {
        case Reason::expiredOrMissing:
            return translated("error.account.codeExpired");
        case Reason::attemptsExhausted:
        case Reason::rateLimited:
            return translated("error.account.tooManyAttempts 0");
        case Reason::invalid:
        case Reason::verificationFailed:
            break;
        }
        return translated("error.account.invalidCode");
    case Kind::codeSendFailed:
        return translated("error.account.codeSendFailed");
    case Kind::tooManyAttempts:
        return translated("error.account.tooManyAttempts %lld")
            .replace(QLatin1String("%lld"), QString::number(m_retryAfter));
    case Kind::authError:
        return m_authError->errorDescription();
    case Kind::serverError:
        return translated("error.account.serverError");
    case Kind::networkError:
        return translated("error.account.networkError");
    case Kind::notConfigured:
        return translated("error.account.notConfigured");
    case Kind::invalidEmail:
        return translated("error.account.invalidEmail");
    case Kind::codeExpired:
        return translated("error.account.codeExpired");
    case Kind::tokenInjectionFailed:
    case Kind::accountNotFound:
    case Kind::invalidResponse:
        break;
    }
    return translated("error.account.serverError");
}

QString AccountError::technicalDescription() const {
    switch (m_kind) {
    case Kind::invalidCode:
        return QStringLiteral("Invalid verification code: ") + m_message;
    case Kind::verificationRejected:
        return QStringLiteral("Verification rejected reason=%1 action=%2 attemptsRemaining=%3")
            .arg(EmailVerificationRejection::rawValue(m_rejection->reason),
                 EmailVerificationRejection::rawValue(m_rejection->action),
                 m_rejection->attemptsRemaining ? QString::number(*m_rejection->attemptsRemaining)
                                                : QStringLiteral("unknown"));
    case Kind::codeSendFailed:
        return QStringLiteral("Failed to send verification code: ") + m_message;
    case Kind::tooManyAttempts:
        return QStringLiteral("Too many attempts. Retry after %1s.").arg(m_retryAfter);
    case Kind::authError:
        return QStringLiteral("Auth error: ") + m_authError->errorDescription();
    case Kind::serverError:
        return QStringLiteral("Server error (%1): ").arg(m_statusCode) + m_message;
    case Kind::networkError:
        return QStringLiteral("Network error: ") + CommonKit::describeError(m_underlying);
    case Kind::notConfigured:
        return QStringLiteral("Account client not configured. Call configure() first.");
    case Kind::invalidEmail:
        return QStringLiteral("Invalid email address.");
    case Kind::codeExpired:
        return QStringLiteral("Verification code has expired.");
    case Kind::tokenInjectionFailed:
        return QStringLiteral("Failed to save authentication tokens.");
    case Kind::accountNotFound:
        return QStringLiteral("No active account found for this bundle.");
    case Kind::invalidResponse:
        break;
    }
    return QStringLiteral("Invalid server response.");
}

} // namespace CommonAuth
