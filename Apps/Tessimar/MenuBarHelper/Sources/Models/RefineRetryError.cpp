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

QString RefineRetryError::technicalDescription() const {
    if (!m_underlying)
        return errorDescription();
    try {
        std::rethrow_exception(m_underlying);
    } catch (const CommonKit::Error& error) {
        return errorDescription() + QStringLiteral(" (") + error.technicalDescription() + QLatin1Char(')');
    } catch (const std::exception& error) {
        return errorDescription() + QStringLiteral(" (") + QString::fromUtf8(error.what()) + QLatin1Char(')');
    } catch (...) {
        return errorDescription();
    }
}

} // namespace OrvoKeyboardHelper
