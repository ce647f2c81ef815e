#include <CommonAuth/ASRError.h>
#include <CommonKit/LogKit.h>

namespace CommonAuth {

QString ASRError::errorDescription() const {
    switch (m_kind) {
    case Kind::badRequest:
        return QStringLiteral("Bad request: ") + m_message;
    case Kind::modelNotFound:
        return QStringLiteral("Model not found: ") + m_message;
    case Kind::providerNotFound:
        return QStringLiteral("Provider not found: ") + m_message;
    case Kind::upstreamError:
        return QStringLiteral("ASR upstream error: ") + m_message;
    case Kind::transcribeFailed:
        return QStringLiteral("Transcription failed: ") + m_message;
    case Kind::serverError:
        return QStringLiteral("Server error (%1): ").arg(m_statusCode) + m_message;
    case Kind::networkError:
        return QStringLiteral("Network error: ") + CommonKit::describeError(m_underlying);
    case Kind::unsupportedAudioFormat:
        return QStringLiteral("Unsupported audio format: ") + m_message;
    case Kind::notConfigured:
        return QStringLiteral("ASR client not configured");
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized - token expired or invalid");
    case Kind::serviceUnavailable:
        return QStringLiteral("ASR service unavailable");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid server response");
    case Kind::base64InputNotSupported:
        break;
    }
    return QStringLiteral("Base64 audio input is only supported by one provider");
}

bool operator==(const ASRError& a, const ASRError& b) {
    if (a.m_kind != b.m_kind || a.m_kind == ASRError::Kind::networkError)
        return false;
    return a.m_statusCode == b.m_statusCode && a.m_message == b.m_message;
}

} // namespace CommonAuth
