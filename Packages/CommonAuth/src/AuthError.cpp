#include <CommonAuth/AuthError.h>
#include <CommonKit/LogKit.h>

#include <QCoreApplication>

#include <utility>

namespace CommonAuth {

AuthError AuthError::networkError(std::exception_ptr underlying) {
    return AuthError(Kind::networkError, 0, {}, std::move(underlying));
}

AuthError AuthError::serverError(int statusCode, QString message) {
    return AuthError(Kind::serverError, statusCode, std::move(message));
}

AuthError AuthError::powFailed(QString message) {
    return AuthError(Kind::powFailed, 0, std::move(message));
}

AuthError AuthError::deviceBlocked(QString reason) {
    return AuthError(Kind::deviceBlocked, 0, std::move(reason));
}

AuthError AuthError::decodingError(std::exception_ptr underlying) {
    return AuthError(Kind::decodingError, 0, {}, std::move(underlying));
}

QString AuthError::errorDescription() const {
    switch (kind()) {
    case Kind::networkError:
        return QCoreApplication::translate("CommonAuth", "error.auth.networkError");
    case Kind::deviceBlocked:
        return QCoreApplication::translate("CommonAuth", "error.auth.deviceBlocked");
    case Kind::powTimeout:
        return QCoreApplication::translate("CommonAuth", "error.auth.timeout");
    case Kind::tokenExpired:
        return QCoreApplication::translate("CommonAuth", "error.auth.tokenExpired");
    case Kind::notLoggedIn:
        return QCoreApplication::translate("CommonAuth", "error.auth.notLoggedIn");
    case Kind::serverError:
    case Kind::powFailed:
    case Kind::decodingError:
    case Kind::notConfigured:
    case Kind::invalidResponse:
    case Kind::storageError:
        break;
    }
    return QCoreApplication::translate("CommonAuth", "error.auth.serverError");
}

QString AuthError::technicalDescription() const {
    switch (kind()) {
    case Kind::networkError:
        return QStringLiteral("Network error: ") + CommonKit::describeError(underlying());
    case Kind::serverError:
        return QStringLiteral("Server error (%1): ").arg(statusCode()) + message();
    case Kind::powFailed:
        return QStringLiteral("PoW verification failed: ") + message();
    case Kind::deviceBlocked:
        return QStringLiteral("Device blocked: ") + message();
    case Kind::decodingError:
        return QStringLiteral("Failed to decode response: ") + CommonKit::describeError(underlying());
    case Kind::notConfigured:
        return QStringLiteral("Auth client not configured. Call configure() first.");
    case Kind::powTimeout:
        return QStringLiteral("PoW computation timed out.");
    case Kind::tokenExpired:
        return QStringLiteral("Token has expired.");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid server response");
    case Kind::notLoggedIn:
        return QStringLiteral("No account logged in.");
    case Kind::storageError:
        break;
    }
    return QStringLiteral("Platform credential storage is temporarily unavailable.");
}

} // namespace CommonAuth
