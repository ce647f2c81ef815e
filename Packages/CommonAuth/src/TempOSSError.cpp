#include <CommonAuth/TempOSSError.h>
#include <CommonKit/LogKit.h>

namespace CommonAuth {

QString TempOSSError::errorDescription() const {
    switch (m_kind) {
    case Kind::uploadFailed:
        return QStringLiteral("Upload failed: ") + m_message;
    case Kind::serverError:
        return QStringLiteral("Server error (%1): ").arg(m_statusCode) + m_message;
    case Kind::networkError:
        return QStringLiteral("Network error: ") + CommonKit::describeError(m_underlying);
    case Kind::fileTooLarge:
        return QStringLiteral("File too large. Maximum size is %1 MB").arg(m_maxSize / (1024 * 1024));
    case Kind::unsupportedContentType:
        return QStringLiteral("Unsupported content type: ") + m_message;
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
    if (a.m_kind != b.m_kind || a.m_kind == TempOSSError::Kind::networkError)
        return false;
    return a.m_statusCode == b.m_statusCode && a.m_message == b.m_message && a.m_maxSize == b.m_maxSize;
}

} // namespace CommonAuth
