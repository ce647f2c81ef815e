#pragma once

#include <CommonKit/Error.h>

#include <QString>

#include <exception>

namespace CommonAuth {

// The error of the authentication layer.
class AuthError final : public CommonKit::Error {
public:
    // Cases with a payload first, in this order (the order gives each case its code).
    enum class Kind {
        networkError,    // the request failed before a usable reply arrived; underlying() says why
        serverError,     // statusCode(), message(): the service refused the operation
        powFailed,       // message(): the service rejected the proof-of-work solution
        deviceBlocked,   // message(): the reason the service gave
        decodingError,   // underlying(): a reply body did not decode
        notConfigured,   // used before it was configured
        powTimeout,      // the proof-of-work search ran out of time
        tokenExpired,    // the token has expired
        invalidResponse, // the reply was unusable
        notLoggedIn,     // an operation needs a signed-in account and there is none
        storageError,    // the account credential storage is temporarily unavailable
    };

    static AuthError networkError(std::exception_ptr underlying);
    static AuthError serverError(int statusCode, QString message);
    static AuthError powFailed(QString message);
    static AuthError deviceBlocked(QString reason);
    static AuthError decodingError(std::exception_ptr underlying);
    static AuthError notConfigured() { return AuthError(Kind::notConfigured); }
    static AuthError powTimeout() { return AuthError(Kind::powTimeout); }
    static AuthError tokenExpired() { return AuthError(Kind::tokenExpired); }
    static AuthError invalidResponse() { return AuthError(Kind::invalidResponse); }
    static AuthError notLoggedIn() { return AuthError(Kind::notLoggedIn); }
    static AuthError storageError() { return AuthError(Kind::storageError); }

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    // The service's text of serverError, powFailed and deviceBlocked.
    QString message() const { return m_message; }
    std::exception_ptr underlying() const { return m_underlying; }

    // Localised under an "error.auth." key; the key itself when no translation is installed.
    QString errorDescription() const override;
    QString technicalDescription() const override;
    int errorCode() const override { return static_cast<int>(m_kind); }

private:
    explicit AuthError(Kind kind, int statusCode = 0, QString message = {},
                       std::exception_ptr underlying = nullptr);

    Kind m_kind;
    int m_statusCode;
    QString m_message;
    std::exception_ptr m_underlying;
};

} // namespace CommonAuth
