#include <CommonAuth/ASRError.h>
#include <CommonKit/LogKit.h>

namespace CommonAuth {

QString ASRError::errorDescription() const {
    switch (kind()) {
    case Kind::badRequest:
        return QStringLiteral("Bad request: ") + message();
    case Kind::modelNotFound:
        return QStringLiteral("Model not found: ") + message();
    case Kind::providerNotFound:
        return QStringLiteral("Provider not found: ") + message();
    case Kind::upstreamError:
        return QStringLiteral("ASR upstream error: ") + message();
    case Kind::transcribeFailed:
        return QStringLiteral("Transcription failed: ") + message();
    case Kind::serverError:
        return QStringLiteral("Server error (%1): ").arg(statusCode()) + message();
    case Kind::networkError:
        return QStringLiteral("Network error: ") + CommonKit::describeError(underlying());
    case Kind::unsupportedAudioFormat:
        return QStringLiteral("Unsupported audio format: ") + message();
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
    return a.kind() != ASRError::Kind::networkError && a.hasSamePayload(b);
}

} // namespace CommonAuth
