#pragma once

#include <Shared/Models/AlphaHistoryDebugArtifact.h>
#include <TessimarCore/Models/CaptureUsageContext.h>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <Dictation/Dictation.h>
#include <Dictation/DictationStep.h>
#include <Statistics/LifetimeStatistics.h>
#include <exception>
#include <memory>
#include <optional>

namespace CommonKit {
template <typename T>
class Completion;
} // namespace CommonKit

namespace OrvoKeyboard {
class ModelContext;
struct ProcessingMeta;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

class BackgroundRefinementHistoryOwner;

// A dictation's history: its record once its text is in (or the direct-retry target written in place), the
// error records that keep the recording of an attempt without usable text, the recording attached once it
// has been written, the main program told of each record once, and the newest successful transcription the
// popover shows. Main thread.
class DictationHistorySaving final : public DictationStep {
public:
    explicit DictationHistorySaving(DictationSession& session);

    // The extension a stored recording's type names: "audio/ogg" gives "ogg"; the default extension when the
    // type is missing.
    static QString normalizedAudioFileType(const std::optional<QString>& type);
    // Warns when a duration had to be corrected by more than a millisecond.
    static void logDurationSanitization(double raw, double sanitized, const QString& source);

    // Saves the finished dictation as a history record, or updates the direct-retry target in place; true
    // when a record was committed.
    bool
    saveTranscriptionRecord(bool markAsDirectRetryTarget,
                            LifetimeStatistics::FoldScheduling lifetimeFoldScheduling,
                            std::optional<QDateTime> completedAt = std::nullopt,
                            std::optional<TessimarCore::CaptureUsageContext> usageContext = std::nullopt);
    // An error record keeping the recording of an attempt without usable text; true when committed.
    bool saveAudioOnlyErrorRecord(const QString& errorReason, const QString& errorDetail,
                                  bool markAsDirectRetryTarget);
    // An error record keeping the recording of an attempt whose transcription threw, with its failure event
    // and crash report; failures are logged.
    void saveErrorRecord(const std::exception_ptr& error);
    // Inserts a prepared error record and commits it. Throws what the commit throws.
    void persistErrorRecord(const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record,
                            OrvoKeyboard::ModelContext& context);
    // The refinement kind the diagnostics record: the last one, else "edit" or "dictation".
    std::optional<QString> clientRefineKindForDiagnostics() const;
    // The output mode's raw value, none for an edit.
    std::optional<QString> clientRefineModeForDiagnostics(const std::optional<QString>& refineKind) const;
    void addClientRefineDiagnostics(OrvoKeyboard::ProcessingMeta& meta) const;
    // Waits for a recording still being written, attaches it to the saved record, then announces the record
    // (whether or not a recording came): the save leaves its one announcement to this.
    void scheduleAudioAttachmentBackfill(const QUuid& recordID,
                                         Dictation::AudioAttachmentTask pendingAttachment);
    // Removes the dictation's recording, which no record names nor will: the known one at once, one still
    // being written once it is. The user could neither see nor delete it.
    void removeRecordingNamedByNoRecord(std::optional<TessimarCore::TranscriptionAudioAttachment> known,
                                        Dictation::AudioAttachmentTask pending);
    void writeAlphaHistoryDebugArtifact(const OrvoKeyboard::TranscriptionRecord& record) const;
    std::optional<OrvoKeyboard::AlphaHistoryDebugArtifact>
    makeAlphaHistoryDebugArtifact(const OrvoKeyboard::TranscriptionRecord& record) const;
    void postTranscriptionComplete(const QUuid& recordID) const;
    // Reads the field-encryption key on a worker unless it is in memory or there is no store, so that the
    // record made after the await never reads the keyring on this thread; settles false when the read failed
    // (the record's encryption then reports that failure), else true.
    std::shared_ptr<CommonKit::Completion<bool>> readFieldKeyAhead();
    // The newest saved record without a status, read through a context of its own so unsaved changes of the
    // session's context never show; a failed read is logged and keeps the value.
    void refreshLastSuccessfulTranscription();

private:
    // Marks each saved dictation that waits for a late refinement; none: no dictation asks for early raw
    // text.
    QPointer<BackgroundRefinementHistoryOwner> m_backgroundRefinementOwner;
};

} // namespace OrvoKeyboardHelper
