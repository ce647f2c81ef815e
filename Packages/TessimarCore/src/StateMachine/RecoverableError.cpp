#include <TessimarCore/Models/LocalizedStrings.h>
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
        return LocalizedStrings::localized(QStringLiteral("error.noSpeechDetected"));
    case RecoverableError::networkTimeout:
        return LocalizedStrings::localized(QStringLiteral("error.networkTimeout"));
    case RecoverableError::refineTimeout:
        return LocalizedStrings::localized(QStringLiteral("error.refineTimeout"));
    case RecoverableError::processingCancelled:
        return LocalizedStrings::localized(QStringLiteral("error.processingCancelled"));
    case RecoverableError::recordingCancelled:
        return LocalizedStrings::localized(QStringLiteral("error.recordingCancelled"));
    }
    Q_UNREACHABLE();
    return QString();
}

} // namespace TessimarCore
