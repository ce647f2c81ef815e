#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/Analytics/AnalyticsErrorType.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Models/AlphaPromptDebugSnapshot.h>
#include <Shared/Models/DictationContext.h>
#include <TessimarCore/Models/CaptureUsageContext.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionResult.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioAttachment.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace CommonKit {
template <typename T>
class Completion;
} // namespace CommonKit

namespace OrvoKeyboardHelper {

// One recording attempt, from its start until the session resets: what its steps learn about it and leave
// for the steps after them. The session makes one when a recording starts and replaces it at every reset;
// the one it holds between dictations is empty and takes a cancelled recording's retry material. A step
// that suspends holds a QPointer to the dictation it works for and goes on only while that is still the
// session's current one. Cancelling the processing hands the dictation on to a successor that keeps what a
// retry needs, so that whatever the cancelled processing still brings back finds its dictation gone.
// Main thread.
class Dictation final : public QObject {
    Q_OBJECT

public:
    // The refinement's report, written into the history record and its diagnostics.
    struct RefineReport {
        std::optional<OrvoKeyboard::AnalyticsErrorType> errorType;
        std::optional<QString> errorDetail;
        std::optional<QString> promptVersion;
        std::optional<QString> requestId;
        // "dictation" or "edit"; the output mode's name and the translation target of a dictation.
        std::optional<QString> kind;
        std::optional<QString> mode;
        std::optional<QString> translationLanguage;
    };
    // The context the recording started in, and the recognition prompt built from it.
    struct Start {
        std::optional<OrvoKeyboard::DictationContext> context;
        std::optional<OrvoKeyboard::AlphaPromptDebugSnapshot> alphaPromptDebugSnapshot;
        std::optional<OrvoKeyboard::AppConfig::ContextLevel> liveASRPromptLevel;
        std::optional<QString> liveASRPromptSnapshot;
        // The edit mode the server refinement was bound to; none until it is.
        std::optional<bool> refineConfigBoundEditMode;
    };
    // The selection a voice edit works on.
    struct EditSelection {
        bool isEditing = false;
        std::optional<QString> selectedText;
        // Read through the clipboard while the final transcript was awaited.
        std::optional<QString> earlySelectedText;
        bool didAttemptEarlyCapture = false;
        // Edit mode came only after the refinement had been bound as a dictation.
        bool activatedLate = false;
    };
    // What the recogniser heard: the text as the stop or a retry got it, the instruction of a voice edit,
    // and the language and emotion it detected.
    struct Transcript {
        QString original;
        QString raw;
        std::optional<QString> detectedLanguage;
        std::optional<QString> detectedEmotion;
    };
    using AudioAttachmentTask =
        std::shared_ptr<CommonKit::Completion<std::optional<TessimarCore::TranscriptionAudioAttachment>>>;
    // The recording: when it started (until it stopped), its length as the history keeps it and the
    // recording still being written when the stop returned.
    struct Recording {
        std::optional<QDateTime> startTime;
        double duration = 0;
        AudioAttachmentTask stopAudioAttachmentTask;
    };
    // What a retry of this dictation writes into and whether the cancelled processing left its record.
    struct Retry {
        std::optional<QUuid> directRetryTargetRecordID;
        // One record per dictation for a processing cancelled during it.
        bool savedProcessingCancellationRecord = false;
        // The retry button was pressed while the cancelled processing's material was still arriving; the
        // user closed the offer.
        bool processingCancelRetryRequested = false;
        bool processingCancelRetryAbandoned = false;
    };
    // A history save waiting for the insertion of the text.
    struct HistoryPendingInsertion {
        QDateTime completedAt;
        std::optional<TessimarCore::CaptureUsageContext> usageContext;
    };
    using EarlyRawDelivery = TessimarCore::StopTranscriptionResult::EarlyRawDelivery;

    explicit Dictation(QObject* parent = nullptr);
    ~Dictation() override;
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    // A dictation that keeps this one's material for a retry, without what its processing left behind:
    // the refinement in flight, its result, the early raw text, the pending history save and the
    // context enrichment.
    std::unique_ptr<Dictation> continuedAfterCancelledProcessing() const;

    Start start;
    EditSelection editSelection;
    Transcript transcript;
    Recording recording;
    RefineReport refine;
    Retry retry;

    // Its processing's own.
    std::optional<QUuid> activeRefineAttempt;
    std::optional<EarlyRawDelivery> earlyRawDelivery;
    std::optional<HistoryPendingInsertion> historyPendingInsertion;
    // The deferred enrichment of the start's context; cancelled with the dictation.
    std::optional<CommonKit::TaskHandle> contextEnrichmentTask;

    // What a retry could start from; each write notifies retryMaterialChanged. The refinement result
    // kept for an instant retry after a time-out belongs to the processing.
    bool hasSuccessfulTranscription() const { return m_hasSuccessfulTranscription; }
    void setHasSuccessfulTranscription(bool value);
    const std::optional<QString>& pendingRefineResult() const { return m_pendingRefineResult; }
    void setPendingRefineResult(std::optional<QString> value);
    const std::optional<TessimarCore::TranscriptionAudioAttachment>& stopAudioAttachment() const {
        return m_stopAudioAttachment;
    }
    void setStopAudioAttachment(std::optional<TessimarCore::TranscriptionAudioAttachment> value);
    // The retry of a cancelled processing waits for its material.
    bool processingCancelRetryPending() const { return m_processingCancelRetryPending; }
    void setProcessingCancelRetryPending(bool value);

Q_SIGNALS:
    void retryMaterialChanged();

private:
    bool m_hasSuccessfulTranscription = false;
    std::optional<QString> m_pendingRefineResult;
    std::optional<TessimarCore::TranscriptionAudioAttachment> m_stopAudioAttachment;
    bool m_processingCancelRetryPending = false;
};

} // namespace OrvoKeyboardHelper
