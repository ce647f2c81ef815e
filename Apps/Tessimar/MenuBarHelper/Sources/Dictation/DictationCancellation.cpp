#include "DictationCancellation.h"

#include <AnalyticsKit/AnalyticsFunctions.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QCoroFuture>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <Dictation/Dictation.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationRetry.h>
#include <Dictation/DictationSession.h>
#include <Dictation/DictationStart.h>
#include <Dictation/ProcessingAttempts.h>
#include <cmath>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::DictationContext;
using OrvoKeyboard::TranscriptionRecord;
using TessimarCore::AppState;
using TessimarCore::CancelledRecordingAudio;
using TessimarCore::RecordingAttemptID;

namespace {

const CommonKit::LogCategory dictationCancellationLog{QStringLiteral("MenuBarState")};

// Seconds as whole milliseconds, half away from zero; nothing that is not finite counts.
qint64 roundedMilliseconds(double seconds) {
    const double milliseconds = seconds * 1000;
    return std::isfinite(milliseconds) ? std::llround(milliseconds) : 0;
}

QString cancellationErrorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Resumes after the events already queued on `context`'s thread.
QCoro::Task<> afterQueuedEvents(QObject* context) {
    auto done = std::make_shared<CommonKit::Completion<bool>>();
    QMetaObject::invokeMethod(
        context, [done] { done->resolve(true); }, Qt::QueuedConnection);
    co_await CommonKit::awaitCompletion(done);
}

} // namespace

DictationCancellation::DictationCancellation(DictationSession& session)
    : DictationStep(session) {}

void DictationCancellation::setCancelledRecordingRetryPending(bool value) {
    if (m_cancelledRecordingRetryPending == value)
        return;
    m_cancelledRecordingRetryPending = value;
    Q_EMIT cancelledRecordingRetryPendingChanged();
}

void DictationCancellation::sessionDidReset() {
    // The offer made for the cancel this reset follows stays, once.
    if (std::exchange(m_preserveCancelledRecordingRetryAcrossNextReset, false) && m_cancelledRecordingRetryID)
        return;
    setCancelledRecordingRetryPending(false);
    m_cancelledRecordingRetryRequested = false;
    m_cancelledRecordingRetryID.reset();
}

void DictationCancellation::setCancelledRecordingAudioStorage(
    TessimarCore::StopAudioPersistence::Encoder encodeOGG,
    TessimarCore::StopAudioPersistence::Saver saveFile) {
    m_cancelledRecordingOggEncoder = std::move(encodeOGG);
    m_cancelledRecordingFileSaver = std::move(saveFile);
}

void DictationCancellation::cancelRecording() {
    // Whatever its flags: a finalized attempt is then only logged as a late cancel.
    const std::optional<RecordingAttemptID> recorded =
        m_session.starting().attemptController().recordedAttemptID();
    if (!recorded) {
        performCancelledRecordingTeardown(std::nullopt, true, QStringLiteral("legacy"));
        return;
    }
    m_session.starting().cancelRecording(*recorded);
}

void DictationCancellation::performCancelledRecordingTeardown(
    const std::optional<RecordingAttemptID>& attemptID, bool acceptedLocalCapture,
    const QString& cancelSource) {
    const std::optional<RecordingAttemptID> machineAttempt = m_stateMachine->currentRecordingAttemptID();
    const bool superseded = attemptID && machineAttempt && *attemptID != *machineAttempt;
    CommonKit::logInfo(QStringLiteral("Recording cancel requested: platform=linux attempt_id=") +
                           (attemptID ? attemptID->description() : QStringLiteral("legacy")) +
                           QStringLiteral(" source=") + cancelSource +
                           QStringLiteral(" local_capture_started=") +
                           (acceptedLocalCapture ? QStringLiteral("true") : QStringLiteral("false")),
                       dictationCancellationLog);

    // Taken before anything stops, so the output finish waits for this capture's own stop.
    std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt =
        m_transcriptionService->currentCaptureStopReceipt();
    std::optional<QUuid> operationID;
    if (m_session.recordingAudio().operation() &&
        (!attemptID || m_session.recordingAudio().operation()->attemptID == *attemptID))
        operationID = m_session.recordingAudio().operation()->id;

    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    m_processingAttempts->end();
    m_overlayPresenter->handsFreeHint().dismiss();
    m_overlayPresenter->cancelDismiss(true);
    if (currentDictation().contextEnrichmentTask)
        currentDictation().contextEnrichmentTask->cancel();
    currentDictation().contextEnrichmentTask.reset();

    std::optional<CancelledRecordingAudio> audio =
        drainCancelledRecordingAudio(attemptID, acceptedLocalCapture);
    if (operationID)
        m_session.recordingAudio().scheduleFinish(*operationID, std::move(receipt));

    const qint64 durationMS =
        roundedMilliseconds(audio ? audio->duration : currentDictation().recording.duration);
    m_session.setTranscribedText({});
    if (!m_stateMachine->state().is<AppState::Failure>() && !superseded)
        m_overlayPresenter->setContainer(ContainerPhase::hidden);
    AnalyticsKit::analyticsTrack(
        AnalyticsKit::AnalyticsEvent(QStringLiteral("voice_capture_cancelled"),
                                     QVariantMap{{QStringLiteral("platform"), QStringLiteral("macos")},
                                                 {QStringLiteral("trigger_mode"), QStringLiteral("hotkey")},
                                                 {QStringLiteral("recording_duration_ms"), durationMS}},
                                     m_collaborators.now()));

    if (!audio || !std::isfinite(audio->duration) || audio->duration < cancelledRecordingRetryMinimumSeconds)
        return;
    const QUuid retryID = beginCancelledRecordingRetry();
    const QString mode = m_session.currentMode().rawValue();
    const std::optional<DictationContext> context = m_session.contexts().currentContext();
    // Launched for a later turn, so the rest of the cancel (reset, finalization, the machine's move) is
    // done before the popup is prepared.
    CommonKit::launch(&m_session.sessionObject(),
                      [session = DictationSession::Pointer(m_session), audio = std::move(*audio), mode,
                       context, retryID](CommonKit::CancellationToken) -> QCoro::Task<> {
                          if (!session)
                              co_return;
                          session->cancellation().prepareCancelledRecordingRetryPopup(retryID);
                          // The session presents the machine's new state on a later turn; a save that
                          // ends early must withdraw the offer after that presentation, not before.
                          co_await afterQueuedEvents(&session->sessionObject());
                          if (session)
                              co_await session->cancellation().saveCancelledRecordingRecord(audio, mode,
                                                                                            context, retryID);
                      });
}

std::optional<CancelledRecordingAudio>
DictationCancellation::drainCancelledRecordingAudio(const std::optional<RecordingAttemptID>& attemptID,
                                                    bool acceptedLocalCapture) {
    // A voice edit, or an attempt that never captured, keeps nothing.
    if (acceptedLocalCapture && !currentDictation().editSelection.isEditing) {
        return attemptID ? m_transcriptionService->cancelTranscriptionReturningAudio(*attemptID)
                         : m_transcriptionService->cancelTranscriptionReturningAudio();
    }
    if (attemptID)
        m_transcriptionService->cancelTranscription(*attemptID);
    else
        m_transcriptionService->cancelTranscription();
    return std::nullopt;
}

QCoro::Task<> DictationCancellation::saveCancelledRecordingRecord(CancelledRecordingAudio audio, QString mode,
                                                                  std::optional<DictationContext> context,
                                                                  QUuid retryID) {
    if (!m_session.modelContext()) {
        CommonKit::logWarning(
            QStringLiteral("ModelContext not available, skipping cancelled-recording record save"),
            dictationCancellationLog);
        clearCancelledRecordingRetryAfterMaterialFailure(retryID);
        co_return;
    }
    const DictationSession::Pointer self(m_session);
    const std::shared_ptr<CommonKit::Completion<bool>> fieldKey =
        m_session.historySaving().readFieldKeyAhead();
    const TessimarCore::StopAudioPersistence::Encoder encode =
        m_cancelledRecordingOggEncoder ? m_cancelledRecordingOggEncoder
                                       : &TessimarCore::AudioRecorder::encodePCMToOGG;
    // Encoding is CPU work: off the main thread, and a failed encoding is simply no Ogg.
    QByteArray data = co_await QtConcurrent::run([pcm = audio.pcmData, encode] {
        try {
            return encode(pcm);
        } catch (...) {
            return QByteArray();
        }
    });
    if (!self)
        co_return;
    QString extension = QStringLiteral("ogg");
    if (data.isEmpty()) {
        data = TessimarCore::AudioRecorder::wrapPCMInWAV(audio.pcmData);
        extension = QStringLiteral("wav");
    }
    if (data.isEmpty()) {
        CommonKit::logWarning(
            QStringLiteral("Cancelled-recording audio encode produced no data; skipping save"),
            dictationCancellationLog);
        clearCancelledRecordingRetryAfterMaterialFailure(retryID);
        co_return;
    }

    const qint64 durationMS = roundedMilliseconds(audio.duration);
    std::optional<TessimarCore::AudioFileInfo> file;
    if (m_cancelledRecordingFileSaver) {
        file = co_await m_cancelledRecordingFileSaver(data, durationMS, extension);
    } else {
        file = co_await TessimarCore::RecordingHistoryManager::shared().saveAudioFileInBackground(
            data, durationMS, extension);
    }
    if (!self)
        co_return;
    if (!file) {
        CommonKit::logWarning(
            QStringLiteral("Failed to persist cancelled-recording audio file; skipping save"),
            dictationCancellationLog);
        clearCancelledRecordingRetryAfterMaterialFailure(retryID);
        co_return;
    }
    co_await CommonKit::awaitCompletion(fieldKey);
    if (!self)
        co_return;

    auto record = std::make_shared<TranscriptionRecord>(
        QUuid::createUuid(), QString(), std::nullopt, mode, std::nullopt,
        audio.duration > 0 ? std::optional(audio.duration) : std::nullopt, QStringLiteral("dictation"),
        std::nullopt);
    record->recordingMode = QStringLiteral("dictation");
    record->status = QStringLiteral("cancelled");
    record->errorReason = QStringLiteral("error.recordingCancelled");
    record->audioFileSize = file->fileSize;
    if (const QString version = CommonKit::BundleInfo::main().shortVersion; !version.isEmpty())
        record->metaAppVersion = version;
    if (context) {
        record->appName = context->appName;
        record->appBundleId = context->bundleId;
        record->appType = OrvoKeyboard::AppTypes::rawValue(context->appType);
    }
    try {
        record->setEncryptedText(QString());
        record->audioFilename = OrvoKeyboard::FieldEncryptor::encrypt(file->filename);
        record->audioFileType = OrvoKeyboard::FieldEncryptor::encrypt(extension);
    } catch (const std::exception& error) {
        CommonKit::logError(
            QStringLiteral("Failed to encrypt cancelled-recording record fields; aborting save: ") +
                cancellationErrorText(error),
            dictationCancellationLog);
        m_session.historySaving().removeRecordingNamedByNoRecord(
            TessimarCore::TranscriptionAudioAttachment{*file, QStringLiteral("audio/") + extension}, nullptr);
        clearCancelledRecordingRetryAfterMaterialFailure(retryID);
        co_return;
    }

    OrvoKeyboard::ModelContext& modelContext = *m_session.modelContext();
    modelContext.insert(record);
    try {
        m_lifetimeStatistics->commitHistoryMutation(record, modelContext,
                                                    LifetimeStatistics::FoldScheduling::immediate,
                                                    [&modelContext] { modelContext.save(); });
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to save cancelled-recording record: ") +
                                cancellationErrorText(error),
                            dictationCancellationLog);
        // The file was stored for this record alone.
        m_session.historySaving().removeRecordingNamedByNoRecord(
            TessimarCore::TranscriptionAudioAttachment{*file, QStringLiteral("audio/") + extension}, nullptr);
        clearCancelledRecordingRetryAfterMaterialFailure(retryID);
        co_return;
    }

    if (isCurrentCancelledRecordingRetry(retryID)) {
        currentDictation().setStopAudioAttachment(
            TessimarCore::TranscriptionAudioAttachment{*file, QStringLiteral("audio/") + extension});
        currentDictation().retry.directRetryTargetRecordID = record->id;
        setCancelledRecordingRetryPending(false);
    } else {
        CommonKit::logDebug(
            QStringLiteral("Saved stale cancelled-recording history without updating retry audio (retryID=") +
                retryID.toString(QUuid::WithoutBraces) + QStringLiteral(")"),
            dictationCancellationLog);
    }
    CommonKit::logInfo(
        QStringLiteral("Saved cancelled-recording record (%1ms audio) for retry").arg(durationMS),
        dictationCancellationLog);
    m_session.historySaving().postTranscriptionComplete(record->id);

    // A retry pressed while the audio was still being stored runs now, once.
    if (isCurrentCancelledRecordingRetry(retryID) && m_cancelledRecordingRetryRequested) {
        setCancelledRecordingRetryRequested(false);
        m_session.retry().handleRetryButtonPressed();
    }
}

QUuid DictationCancellation::beginCancelledRecordingRetry() {
    const QUuid retryID = QUuid::createUuid();
    setCancelledRecordingRetryPending(false);
    setCancelledRecordingRetryRequested(false);
    setCancelledRecordingRetryID(retryID);
    setPreserveCancelledRecordingRetryAcrossNextReset(true);
    currentDictation().retry.directRetryTargetRecordID = std::nullopt;
    currentDictation().setStopAudioAttachment(std::nullopt);
    // Dropped, not cancelled: its writer may still finish for the record it belongs to.
    currentDictation().recording.stopAudioAttachmentTask = {};
    return retryID;
}

bool DictationCancellation::isCurrentCancelledRecordingRetry(const QUuid& retryID) const {
    return m_cancelledRecordingRetryID == retryID;
}

bool DictationCancellation::prepareCancelledRecordingRetryPopup(const QUuid& retryID) {
    if (!isCurrentCancelledRecordingRetry(retryID)) {
        CommonKit::logDebug(QStringLiteral("Ignoring stale cancelled-recording retry popup (retryID=") +
                                retryID.toString(QUuid::WithoutBraces) + QStringLiteral(")"),
                            dictationCancellationLog);
        return false;
    }
    setCancelledRecordingRetryPending(true);
    setCancelledRecordingRetryRequested(false);
    currentDictation().setStopAudioAttachment(std::nullopt);
    currentDictation().recording.stopAudioAttachmentTask = {};
    const auto cancelDismissal = [this] { m_overlayPresenter->cancelDismiss(true); };
    cancelDismissal();
    m_stateMachine->send(TessimarCore::AppEvent::RecordingCancelledRetryReady{});
    // The popup that event brings up waits for the material; no dismissal may close it meanwhile.
    cancelDismissal();
    return true;
}

void DictationCancellation::clearCancelledRecordingRetryAfterMaterialFailure(const QUuid& retryID) {
    if (!isCurrentCancelledRecordingRetry(retryID))
        return;
    setCancelledRecordingRetryPending(false);
    setCancelledRecordingRetryRequested(false);
    setCancelledRecordingRetryID(std::nullopt);
    setPreserveCancelledRecordingRetryAcrossNextReset(false);
    currentDictation().retry.directRetryTargetRecordID = std::nullopt;
    m_overlayPresenter->presentErrorPopupAction(ErrorPopupActionKind::dismiss);
    const QString message =
        TessimarCore::LocalizedStrings::localized(QStringLiteral("error.recordingCancelled"));
    m_session.setErrorMessage(message);
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    m_overlayPresenter->showErrorPopup(message);
    m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
}

void DictationCancellation::clearCancelledRecordingRetryState() {
    setCancelledRecordingRetryPending(false);
    setCancelledRecordingRetryRequested(false);
    setCancelledRecordingRetryID(std::nullopt);
    setPreserveCancelledRecordingRetryAcrossNextReset(false);
    currentDictation().retry.directRetryTargetRecordID = std::nullopt;
    currentDictation().setStopAudioAttachment(std::nullopt);
    currentDictation().recording.stopAudioAttachmentTask = {};
}

} // namespace OrvoKeyboardHelper
