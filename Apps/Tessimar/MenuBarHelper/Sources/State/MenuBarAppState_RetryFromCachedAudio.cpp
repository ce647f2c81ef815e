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
    // A cancel of this retry hands the dictation on, so a later retry never takes this one's results.
    const QPointer<Dictation> dictation = m_dictation.get();
    setCaptureUsageContext(std::nullopt);
    setErrorMessage(std::nullopt);
    m_dictation->refine.errorType = std::nullopt;
    m_dictation->refine.errorDetail = std::nullopt;
    m_overlayPresenter->setContainer(ContainerPhase::retrying);
    m_overlayPresenter->setPopup(std::nullopt);
    ensureProcessingAttemptStarted(m_now());

    if (m_dictation->pendingRefineResult() && !m_dictation->pendingRefineResult()->trimmed().isEmpty()) {
        CommonKit::logInfo(QStringLiteral("Instant retry: using cached refine result"), category);
        const QString text = *m_dictation->pendingRefineResult();
        m_dictation->setPendingRefineResult(std::nullopt);
        setTranscribedText(text);
        completeRefinementIfCurrent(text);
        co_return;
    }
    if (m_dictation->hasSuccessfulTranscription() && !m_dictation->transcript.original.isEmpty()) {
        CommonKit::logInfo(QStringLiteral("Refine-only retry: using existing transcription"), category);
        const QString transcript = m_dictation->transcript.original;
        setTranscribedText(transcript);
        m_dictation->transcript.raw = transcript;
        co_await continueWithRefining(transcript);
        co_return;
    }

    QString filename;
    std::optional<QString> fileType;
    qint64 durationMS = 0;
    if (m_dictation->stopAudioAttachment()) {
        filename = m_dictation->stopAudioAttachment()->file.filename;
        durationMS = m_dictation->stopAudioAttachment()->file.durationMS;
        fileType = m_dictation->stopAudioAttachment()->fileType;
    } else if (const std::optional<TessimarCore::AudioFileInfo> file =
                   m_transcriptionService->lastAudioFile()) {
        filename = file->filename;
        durationMS = file->durationMS;
        fileType = m_transcriptionService->lastAudioFileType();
    } else {
        failRetryFromCachedAudio(
            std::make_exception_ptr(RefineRetryError(RefineRetryError::Code::noAudioFile)), dictation);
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
        failRetryFromCachedAudio(failure, dictation);
        co_return;
    }
    // Cancelled or replaced meanwhile: the transcript belongs to nothing any more.
    if (!m_stateMachine->state().is<AppState::Retrying>() || !isCurrent(dictation))
        co_return;
    setTranscribedText(transcript);
    m_dictation->transcript.original = transcript;
    m_dictation->transcript.raw = transcript;
    m_dictation->setHasSuccessfulTranscription(true);
    m_dictation->transcript.detectedLanguage = m_transcriptionService->detectedLanguage();
    m_dictation->transcript.detectedEmotion = m_transcriptionService->detectedEmotion();
    co_await continueWithRefining(std::move(transcript));
}

void MenuBarAppState::failRetryFromCachedAudio(const std::exception_ptr& error,
                                               const QPointer<Dictation>& dictation) {
    // A failure that comes back after the retry was left would fail whatever dictation runs now.
    const AppState& state = m_stateMachine->state();
    if (!state.is<AppState::Retrying>() || !isCurrent(dictation)) {
        CommonKit::logInfo(QStringLiteral("Dropping stale retry failure (current=%1, state=%2)")
                               .arg(isCurrent(dictation) ? QStringLiteral("true") : QStringLiteral("false"),
                                    state.privacySafeLogDescription()),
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
