#include <CommonAuth/TempOSSError.h>
#include <CommonKit/LogKit.h>

namespace CommonAuth {

QString TempOSSError::errorDescription() const {
    switch (kind()) {
    case Kind::uploadFailed:
        return QStringLiteral("Upload failed: ") + message();
    case Kind::serverError:
        return QStringLiteral("Server error (%1): ").arg(statusCode()) + message();
    case Kind::networkError:
        return QStringLiteral("Network error: ") + CommonKit::describeError(underlying());
    case Kind::fileTooLarge:
        return QStringLiteral("File too large. Maximum size is %1 MB").arg(m_maxSize / (1024 * 1024));
    case Kind::unsupportedContentType:
        return QStringLiteral("Unsupported content type: ") + message();
    case Kind::notConfigured:
        return QStringLiteral("TempOSS client not configured");
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized - token expired or invalid");
    case Kind::invalidResponse:
        break;
    }
    return QStringLiteral("Invalid server response");
}

bool operator==(const TempOSSError& a, const TempOSSError& b) {
    return a.kind() != TempOSSError::Kind::networkError && a.hasSamePayload(b) && a.m_maxSize == b.m_maxSize;
}

} // namespace CommonAuth
