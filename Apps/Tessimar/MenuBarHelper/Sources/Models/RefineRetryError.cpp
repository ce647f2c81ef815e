#include <TessimarCore/Models/LocalizedStrings.h>

#include <Models/RefineRetryError.h>

namespace OrvoKeyboardHelper {

QString RefineRetryError::errorDescription() const {
    using TessimarCore::LocalizedStrings;
    switch (m_code) {
    case Code::localized:
    case Code::wrapped:
        return m_message;
    case Code::noAudioFile:
        return LocalizedStrings::localized(QStringLiteral("error.recordingFileNotFound"));
    case Code::emptyTranscription:
        return LocalizedStrings::localized(QStringLiteral("error.noSpeechDetected"));
    case Code::retryUnavailable:
        return LocalizedStrings::localized(QStringLiteral("error.historyRetryUnavailable"));
    }
    return m_message;
}

} // namespace OrvoKeyboardHelper
