#pragma once

#include <CommonAuth/AuthError.h>
#include <CommonAuth/EmailVerificationRejection.h>
#include <CommonKit/Error.h>

#include <QString>

#include <exception>
#include <optional>

namespace CommonAuth {

// The error of every account operation: sign-in by e-mail code, sign-out and account deletion.
class AccountError final : public CommonKit::Error {
public:
    // Cases with a payload first, in this order (the order gives each case its code).
    enum class Kind {
        invalidCode,          // message(): the service's text
        verificationRejected, // rejection(): the service's structured refusal of the code
        codeSendFailed,       // message()
        tooManyAttempts,      // retryAfter(): seconds
        authError,            // authError(): the authentication layer's error
        serverError,          // statusCode(), message()
        networkError,         // underlying(): why the request failed
        notConfigured,
        invalidEmail,
        codeExpired,
        tokenInjectionFailed,
        accountNotFound,
        invalidResponse,
    };

    static AccountError invalidCode(QString message);
    static AccountError verificationRejected(EmailVerificationRejection rejection);
    static AccountError codeSendFailed(QString message);
    static AccountError tooManyAttempts(qint64 retryAfter);
    static AccountError authError(AuthError error);
    static AccountError serverError(int statusCode, QString message);
    static AccountError networkError(std::exception_ptr underlying);
    static AccountError notConfigured() { return AccountError(Kind::notConfigured); }
    static AccountError invalidEmail() { return AccountError(Kind::invalidEmail); }
    static AccountError codeExpired() { return AccountError(Kind::codeExpired); }
    static AccountError tokenInjectionFailed() { return AccountError(Kind::tokenInjectionFailed); }
    static AccountError accountNotFound() { return AccountError(Kind::accountNotFound); }
    static AccountError invalidResponse() { return AccountError(Kind::invalidResponse); }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    std::optional<EmailVerificationRejection> rejection() const { return m_rejection; }
    qint64 retryAfter() const { return m_retryAfter; }
    std::optional<AuthError> authError() const { return m_authError; }
    int statusCode() const { return m_statusCode; }
    std::exception_ptr underlying() const { return m_underlying; }

    // Localised under an "error.account." key; the key itself when no translation is installed.
    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return static_cast<int>(m_kind); }

private:
    explicit AccountError(Kind kind)
        : m_kind(kind) {}

    Kind m_kind;
    QString m_message;
    std::optional<EmailVerificationRejection> m_rejection;
    qint64 m_retryAfter = 0;
    std::optional<AuthError> m_authError;
    int m_statusCode = 0;
    std::exception_ptr m_underlying;
};

} // namespace CommonAuth
