#include "MenuBarAppState.h"

#include <TessimarCore/Errors/AudioInputPreparationFailure.h>
#include <TessimarCore/Protocols/TranscriptionError.h>

#include <Models/RecordingOutputProtectionError.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppFatalError;
using TessimarCore::ErrorCategory;
using TessimarCore::ErrorClassification;
using TessimarCore::TranscriptionError;

namespace {

// A copy of the error when it is of type `E` (or derived from it).
template <typename E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        return typed;
    } catch (...) {
    }
    return std::nullopt;
}

bool isTemporarilyUnavailableRoute(const std::exception_ptr& error) {
    const auto protection = errorAs<RecordingOutputProtectionError>(error);
    return protection &&
           protection->code() == RecordingOutputProtectionError::Code::outputRouteTemporarilyUnavailable;
}

} // namespace

void MenuBarAppState::presentErrorPopupAction(ErrorPopupActionKind action) {
    setErrorPopupAction(action);
    setIsNonRetryableError(action != ErrorPopupActionKind::retry);
}

void MenuBarAppState::setErrorPopupAction(const ErrorClassification& classification) {
    switch (classification.category) {
    case ErrorCategory::auth:
    case ErrorCategory::permission:
    case ErrorCategory::audioInput:
        presentErrorPopupAction(ErrorPopupActionKind::dismiss);
        return;
    case ErrorCategory::network:
    case ErrorCategory::noSpeech:
    case ErrorCategory::server:
    case ErrorCategory::cancelled:
    case ErrorCategory::unknown:
        break;
    }
    presentErrorPopupAction(classification.isRetryable ? ErrorPopupActionKind::retry
                                                       : ErrorPopupActionKind::dismiss);
}

void MenuBarAppState::setRecordingStartErrorPopupAction(const ErrorClassification& classification) {
    Q_UNUSED(classification);
    presentErrorPopupAction(ErrorPopupActionKind::dismiss);
}

AppFatalError MenuBarAppState::recordingStartFatalError(const std::exception_ptr& error,
                                                        const QString& localizedMessage,
                                                        const ErrorClassification& classification) {
    if (errorAs<TessimarCore::AudioInputPreparationFailure>(error))
        return AppFatalError::ClamshellNoAudioInput{};
    if (isTemporarilyUnavailableRoute(error))
        return AppFatalError::Unknown{localizedMessage};
    if (const auto transcription = errorAs<TranscriptionError>(error)) {
        if (transcription->kind() == TranscriptionError::Kind::noAudioInput)
            return AppFatalError::NoAudioInput{};
        if (transcription->kind() == TranscriptionError::Kind::notAuthorized)
            return AppFatalError::MicrophoneNotAuthorized{};
    }
    switch (classification.category) {
    case ErrorCategory::auth:
        return AppFatalError::NotAuthenticated{};
    case ErrorCategory::permission:
        return AppFatalError::MicrophoneNotAuthorized{};
    case ErrorCategory::audioInput:
        return AppFatalError::NoAudioInput{};
    case ErrorCategory::cancelled:
        return AppFatalError::Unknown{localizedMessage};
    case ErrorCategory::network:
    case ErrorCategory::noSpeech:
    case ErrorCategory::server:
    case ErrorCategory::unknown:
        break;
    }
    return AppFatalError::TranscriptionFailed{localizedMessage};
}

} // namespace OrvoKeyboardHelper
