#include <CommonAuth/LLMProxyError.h>
#include <CommonKit/LogKit.h>

namespace CommonAuth {

QString LLMProxyError::errorDescription() const {
    switch (kind()) {
    case Kind::rateLimited:
        return QStringLiteral("Rate limited: ") + message();
    case Kind::serverError:
        return QStringLiteral("Server error (%1): ").arg(statusCode()) + message();
    case Kind::decodingError:
        return QStringLiteral("Failed to decode response: ") + CommonKit::describeError(underlying());
    case Kind::networkError:
        return QStringLiteral("Network error: ") + CommonKit::describeError(underlying());
    case Kind::notConfigured:
        return QStringLiteral("LLM Proxy client not configured");
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized - token expired or invalid");
    case Kind::invalidResponse:
        break;
    }
    return QStringLiteral("Invalid server response");
}

} // namespace CommonAuth
