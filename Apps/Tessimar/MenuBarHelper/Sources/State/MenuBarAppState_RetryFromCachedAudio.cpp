#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Models/RefineRetryError.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppState;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

// Missing material is worded by itself: the shared classification knows it only as a generic failure.
QString retryFailureMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RefineRetryError& retryError) {
        return retryError.errorDescription();
    } catch (...) {
    }
    return OverlayPresenter::userFacingErrorMessage(error);
}

} // namespace

QCoro::Task<> MenuBarAppState::retryFromCachedAudio() {
    if (!m_stateMachine->state().is<AppState::Retrying>())
        co_return;
    // A cancel of this retry raises the token, so a later retry never takes this one's results.
    const qint64 capturedToken = m_sessionToken;
    setCaptureUsageContext(std::nullopt);
    setErrorMessage(std::nullopt);
    m_dictation->refine.errorType = std::nullopt;
    m_dictation->refine.errorDetail = std::nullopt;
    m_overlayPresenter->setContainer(ContainerPhase::retrying);
    m_overlayPresenter->setPopup(std::nullopt);
    ensureProcessingAttemptStarted(m_now());

    if (m_pendingRefineResult && m_pendingRefineResult->token == m_sessionToken &&
        !m_pendingRefineResult->text.trimmed().isEmpty()) {
        CommonKit::logInfo(QStringLiteral("Instant retry: using cached refine result (token %1)")
                               .arg(m_pendingRefineResult->token),
                           category);
        const QString text = m_pendingRefineResult->text;
        setPendingRefineResult(std::nullopt);
        setTranscribedText(text);
        completeRefinementIfCurrent(text);
        co_return;
    }
    if (m_hasSuccessfulTranscription && !m_originalTranscribedText.isEmpty()) {
        CommonKit::logInfo(QStringLiteral("Refine-only retry: using existing transcription"), category);
        const QString transcript = m_originalTranscribedText;
        setTranscribedText(transcript);
        m_dictation->rawTranscript = transcript;
        co_await continueWithRefining(transcript);
        co_return;
    }

    QString filename;
    std::optional<QString> fileType;
    qint64 durationMS = 0;
    if (m_lastStopAudioAttachment) {
        filename = m_lastStopAudioAttachment->file.filename;
        durationMS = m_lastStopAudioAttachment->file.durationMS;
        fileType = m_lastStopAudioAttachment->fileType;
    } else if (const std::optional<TessimarCore::AudioFileInfo> file =
                   m_transcriptionService->lastAudioFile()) {
        filename = file->filename;
        durationMS = file->durationMS;
        fileType = m_transcriptionService->lastAudioFileType();
    } else {
        failRetryFromCachedAudio(
            std::make_exception_ptr(RefineRetryError(RefineRetryError::Code::noAudioFile)), capturedToken);
        co_return;
    }

    const QPointer<MenuBarAppState> self(this);
    QString transcript;
    std::exception_ptr failure;
    try {
        transcript = co_await m_transcriptionService->retryFromAudioFile(
            filename, fileType, double(durationMS) / 1000, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        failRetryFromCachedAudio(failure, capturedToken);
        co_return;
    }
    // Cancelled or replaced meanwhile: the transcript belongs to nothing any more.
    if (!m_stateMachine->state().is<AppState::Retrying>() || capturedToken != m_sessionToken)
        co_return;
    setTranscribedText(transcript);
    setOriginalTranscribedText(transcript);
    m_dictation->rawTranscript = transcript;
    setHasSuccessfulTranscription(true);
    m_dictation->detectedLanguage = m_transcriptionService->detectedLanguage();
    m_dictation->detectedEmotion = m_transcriptionService->detectedEmotion();
    co_await continueWithRefining(std::move(transcript));
}

void MenuBarAppState::failRetryFromCachedAudio(const std::exception_ptr& error, qint64 capturedToken) {
    // A failure that comes back after the retry was left would fail whatever dictation runs now.
    const AppState& state = m_stateMachine->state();
    if (!state.is<AppState::Retrying>() || capturedToken != m_sessionToken) {
        CommonKit::logInfo(
            QStringLiteral("Dropping stale retry failure (capturedToken=%1, currentToken=%2, state=%3)")
                .arg(capturedToken)
                .arg(m_sessionToken)
                .arg(state.privacySafeLogDescription()),
            category);
        return;
    }
    const QString message = retryFailureMessage(error);
    m_overlayPresenter->presentErrorPopupAction(TessimarCore::classifyError(error));
    m_stateMachine->send(AppEvent::TranscriptionFailed{message});
    setErrorMessage(message);
    m_overlayPresenter->showErrorPopup(message);
    m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
}

} // namespace OrvoKeyboardHelper
