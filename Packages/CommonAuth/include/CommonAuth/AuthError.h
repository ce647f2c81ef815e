#pragma once

#include <CommonAuth/ServiceError.h>

#include <QString>

#include <exception>

namespace CommonAuth {

// The cases of AuthError, in this order (the order gives each case its code).
enum class AuthErrorKind {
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

// The error of the authentication layer.
class AuthError final : public ServiceError<AuthErrorKind> {
public:
    using Kind = AuthErrorKind;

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

    // Localised under an "error.auth." key; the key itself when no translation is installed.
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    using ServiceError::ServiceError;
};

} // namespace CommonAuth
