#include <TessimarCore/Errors/StreamingASRError.h>

namespace TessimarCore {

StreamingASRError StreamingASRError::fatalStreamingEventError(const QString& code, const QString& message) {
    if (code == QLatin1String("ws_disconnect") || code == QLatin1String("ws_send_failed") ||
        code == QLatin1String("ws_ping_timeout"))
        return unexpectedDisconnect();
    if (code == QLatin1String("session_ready_timeout"))
        return sessionReadyTimeout();
    return serverError(code, message);
}

QString StreamingASRError::errorDescription() const {
    switch (m_kind) {
    case Kind::connectionFailed:
        return QStringLiteral("WebSocket connection failed: ") + m_message;
    case Kind::serverError:
        return QStringLiteral("Server error [") + m_serverCode + QStringLiteral("]: ") + m_message;
    case Kind::notConfigured:
        return QStringLiteral("Streaming ASR client not configured (missing base URL)");
    case Kind::sessionReadyTimeout:
        return QStringLiteral("Timed out waiting for session.ready");
    case Kind::preCommitFinalTimeout:
        return QStringLiteral("Timed out waiting for transcription.final before audio.commit was observed");
    case Kind::finalResultTimeout:
        return QStringLiteral("Timed out waiting for transcription.final");
    case Kind::unexpectedDisconnect:
        break;
    }
    return QStringLiteral("WebSocket disconnected unexpectedly");
}

QString StreamingASRError::stableFailureReason() const {
    switch (m_kind) {
    case Kind::connectionFailed:
    case Kind::notConfigured:
        return QStringLiteral("streaming_connect");
    case Kind::serverError:
        return QStringLiteral("streaming_server_error");
    case Kind::sessionReadyTimeout:
        return QStringLiteral("streaming_connect_timeout");
    case Kind::preCommitFinalTimeout:
        return QStringLiteral("streaming_precommit_timeout");
    case Kind::finalResultTimeout:
        return QStringLiteral("streaming_timeout");
    case Kind::unexpectedDisconnect:
        break;
    }
    return QStringLiteral("streaming_disconnect");
}

} // namespace TessimarCore
