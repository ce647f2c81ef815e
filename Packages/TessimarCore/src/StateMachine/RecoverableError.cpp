#include <TessimarCore/Models/LocalizedText.h>
#include <TessimarCore/StateMachine/RecoverableError.h>

namespace TessimarCore {

QString caseName(RecoverableError error) {
    switch (error) {
    case RecoverableError::noSpeechDetected:
        return QStringLiteral("noSpeechDetected");
    case RecoverableError::networkTimeout:
        return QStringLiteral("networkTimeout");
    case RecoverableError::refineTimeout:
        return QStringLiteral("refineTimeout");
    case RecoverableError::processingCancelled:
        return QStringLiteral("processingCancelled");
    case RecoverableError::recordingCancelled:
        return QStringLiteral("recordingCancelled");
    }
    Q_UNREACHABLE();
    return QString();
}

QString localizedDescription(RecoverableError error) {
    switch (error) {
    case RecoverableError::noSpeechDetected:
        return localizedText("error.noSpeechDetected", "No speech detected.");
    case RecoverableError::networkTimeout:
        return localizedText("error.networkTimeout", "The network timed out. Please try again.");
    case RecoverableError::refineTimeout:
        return localizedText("error.refineTimeout", "Processing took too long. Please try again.");
    case RecoverableError::processingCancelled:
        return localizedText("error.processingCancelled", "Processing cancelled.");
    case RecoverableError::recordingCancelled:
        return localizedText("error.recordingCancelled", "Recording cancelled.");
    }
    Q_UNREACHABLE();
    return QString();
}

} // namespace TessimarCore
