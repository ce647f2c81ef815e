#include <TessimarCore/Protocols/TranscriptionError.h>

namespace TessimarCore {

TranscriptionError TranscriptionError::unsupportedLocale(QLocale locale) {
    TranscriptionError error(Kind::unsupportedLocale);
    error.m_locale = std::move(locale);
    return error;
}

QString TranscriptionError::errorDescription() const {
    switch (m_kind) {
    case Kind::unsupportedLocale:
        return QStringLiteral("Language not supported: ") + m_locale.name();
    case Kind::recordingFailed:
        return QStringLiteral("Recording failed: ") + m_message;
    case Kind::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + m_message;
    case Kind::unknown:
        return m_message;
    case Kind::notAuthorized:
        return QStringLiteral("Speech recognition not authorized");
    case Kind::notSupported:
        return QStringLiteral("Speech recognition not supported on this device");
    case Kind::noAudioInput:
        return QStringLiteral("No audio input device available");
    case Kind::cancelled:
        return QStringLiteral("Transcription cancelled");
    case Kind::sessionInvalidated:
        break;
    }
    return QStringLiteral("Session invalidated");
}

} // namespace TessimarCore
