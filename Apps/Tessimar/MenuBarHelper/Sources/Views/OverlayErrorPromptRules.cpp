#include "OverlayErrorPromptRules.h"

#include <TessimarCore/Models/LocalizedStrings.h>

namespace OrvoKeyboardHelper {

using TessimarCore::LocalizedStrings;

using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::RecoverableError;

namespace {

QString text(const char* key) {
    return LocalizedStrings::localized(QString::fromLatin1(key));
}

} // namespace

bool OverlayErrorPromptRules::isRecoverableInputRetryPrompt() const {
    if (!errorPopupActionIsRetry)
        return false;
    const auto* error = state.get<AppState::Error>();
    return error && (error->kind == RecoverableError::processingCancelled ||
                     error->kind == RecoverableError::recordingCancelled);
}

QString OverlayErrorPromptRules::title() const {
    return isRecoverableInputRetryPrompt() ? text("overlay.recoverableInput.title")
                                           : text("error.popup.title");
}

QString OverlayErrorPromptRules::userDescription() const {
    const auto storedOr = [this](const char* key) { return errorMessage ? *errorMessage : text(key); };
    if (const auto* error = state.get<AppState::Error>()) {
        switch (error->kind) {
        case RecoverableError::noSpeechDetected:
            return text("error.noSpeechDetected");
        case RecoverableError::networkTimeout:
            return storedOr("error.networkTimeout");
        case RecoverableError::refineTimeout:
            return storedOr("error.refineTimeout");
        case RecoverableError::processingCancelled:
            return isRecoverableInputRetryPrompt() ? text("overlay.recoverableInput.retryDescription")
                                                   : storedOr("error.processingCancelled");
        case RecoverableError::recordingCancelled:
            return isRecoverableInputRetryPrompt() ? text("overlay.recoverableInput.retryDescription")
                                                   : storedOr("error.recordingCancelled");
        }
    }
    if (const auto* failure = state.get<AppState::Failure>()) {
        const AppFatalError& kind = failure->kind;
        if (const auto* failed = kind.get<AppFatalError::TranscriptionFailed>())
            return failed->message;
        if (kind.is<AppFatalError::MicrophoneNotAuthorized>())
            return text("error.microphoneNotAuthorized");
        if (kind.is<AppFatalError::NoAudioInput>())
            return text("error.noAudioInput");
        if (kind.is<AppFatalError::ClamshellNoAudioInput>())
            return text("error.clamshellNoAudioInput");
        if (kind.is<AppFatalError::NotAuthenticated>())
            return text("error.notAuthenticated");
    }
    return popupTellsOfUnkeptDictation && !popupMessage.isEmpty() ? popupMessage
                                                                  : text("error.popup.description");
}

OverlayErrorPromptContent OverlayErrorPromptRules::content() const {
    OverlayErrorPromptAction action = OverlayErrorPromptAction::dismiss;
    if (errorPopupActionIsRetry)
        action = isWaitingForInputRetryMaterial || hasCurrentInputRetryMaterial
                     ? OverlayErrorPromptAction::retry
                     : OverlayErrorPromptAction::recordAgain;
    return {title(), userDescription(), action};
}

} // namespace OrvoKeyboardHelper
