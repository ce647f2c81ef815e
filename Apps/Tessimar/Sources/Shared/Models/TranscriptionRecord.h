#pragma once

#include <Shared/Models/DictationContext.h>
#include <Shared/Models/HistoryRecordingMode.h>
#include <Shared/Models/ProcessingMeta.h>
#include <Shared/Models/SessionDiagnostics.h>
#include <Shared/Persistence/Entity.h>
#include <Shared/Persistence/Predicate.h>
#include <TessimarCore/Models/OutputMode.h>
#include <TessimarCore/Models/TranslationLanguage.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// One entry of the dictation history: a dictation, voice edit or translation, successful, failed or
// cancelled. The transcript, the recording's file name and type, the model labels and the JSON payloads
// are stored encrypted ("enc1:"); the refined, edited and failure texts stay plain so that history search
// can match them in the store. What is built on a record lives beside it: HistoryCalendar (its day and
// time), HistoryErrorReason (its failure text), HistoryRetryMutations and HistoryFeedbackExtraData.
struct TranscriptionRecord {
    QUuid id;
    QDateTime createdAt;
    // Encrypted; early versions stored it plain, which reads the same.
    QString text;
    std::optional<QString> refinedText;
    std::optional<QString> actualInsertedText;
    std::optional<QUuid> backgroundRefinementAttemptID;
    std::optional<QString> backgroundRefinementResultID;
    // "Prompt", "Direct", "Chat" or "Bash".
    QString mode;
    std::optional<QString> language;
    std::optional<double> duration;
    qint64 wordCount = 0;
    // "dictation" or "edit".
    std::optional<QString> recordingMode;
    std::optional<QString> targetTranslationLanguage;
    // Absent for a success, "error" or "cancelled".
    std::optional<QString> status;
    std::optional<QString> errorReason;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> editedText;
    std::optional<QString> editedTextStatus;
    std::optional<bool> editedHasRevertedAI;
    std::optional<QDateTime> correctionQueuedAt;
    std::optional<QString> extractionFilterReason;
    std::optional<QString> appName;
    std::optional<QString> appBundleId;
    std::optional<QString> appType;
    // Encrypted.
    std::optional<QString> audioFilename;
    std::optional<qint64> audioFileSize;
    // Encrypted.
    std::optional<QString> audioFileType;
    // Encrypted.
    std::optional<QString> asrProvider;
    // Encrypted.
    std::optional<QString> refineModel;
    std::optional<QString> metaAppVersion;
    std::optional<QString> metaUserId;
    // Encrypted JSON of a ProcessingMeta holding the debug subset; alpha variant only.
    std::optional<QString> alphaDebugSummary;
    // Encrypted JSON of SessionDiagnostics.
    std::optional<QString> sessionDiagnostics;
    // Encrypted JSON of a DictationContext; written by earlier versions only.
    std::optional<QString> context;
    // Encrypted JSON of a ProcessingMeta; written by earlier versions only.
    std::optional<QString> processingMeta;

    TranscriptionRecord() = default;
    // Callers pass the plain transcript (so the word count is right) and store its encrypted form
    // themselves. The word count is taken from the refined text when there is one, even an empty one.
    TranscriptionRecord(QUuid id, QString text, std::optional<QString> refinedText, QString mode,
                        std::optional<QString> language, std::optional<double> duration,
                        std::optional<QString> recordingMode,
                        std::optional<QString> targetTranslationLanguage);

    // The transcript decrypted; the empty text when it cannot be.
    QString decryptedText() const;
    // The payloads decrypted and decoded; nothing when absent or unreadable (a decoding failure is logged).
    std::optional<ProcessingMeta> decodedProcessingMeta() const;
    std::optional<DictationContext> decodedContext() const;
    std::optional<SessionDiagnostics> decodedSessionDiagnostics() const;
    std::optional<ProcessingMeta> decodedAlphaDebugSummary() const;

    // Stores the metadata's debug subset, encrypted, or clears the field when there is nothing to keep.
    // Throws when encryption fails, leaving the field unchanged.
    void setAlphaDebugSummary(const std::optional<ProcessingMeta>& meta);

    // Derived state, read by both programs; none of it writes to the record.
    HistoryRecordingMode historyRecordingMode() const;
    // The stored recording mode decides when it names one; older records are judged by their payloads.
    bool isEditHistoryRecord() const;
    bool countsTowardDictationStats() const;
    bool isCancelled() const;
    // A failed or cancelled dictation with a transcript or a kept recording.
    bool canRetry() const;
    bool canPlayHistoryAudio() const;
    // A successful dictation that may be run again from its kept recording.
    bool canRetryFromRecording() const;
    // Edit detection or a correction has left something on the record.
    bool hasEditOrCorrectionMetadata() const;
    TessimarCore::OutputMode outputModeEnum() const;
    std::optional<TessimarCore::TranslationLanguage> targetTranslationLanguageEnum() const;
    // The failure text for a failed record; else the edited, the refined or the raw text, in that order.
    QString displayText() const;

    // The identifier of the translation language the text names; nothing for an absent, empty, unknown or
    // automatic target.
    static std::optional<QString> normalizedTargetTranslationLanguage(const std::optional<QString>& value);

    // The recording's length for the history list ("2:05", "59s", "0.5s"); nothing without a duration.
    std::optional<QString> formattedDuration() const;
    // Matches the plain edited, refined or failure text containing `text` without regard to case or
    // diacritics; the encrypted transcript is never searched.
    static Predicate historySearchPredicate(const QString& text);

    // Throws when encryption fails, leaving `text` unchanged.
    void setEncryptedText(const QString& plain);
    // Stores the metadata's session diagnostics, encrypted; nothing to store leaves an earlier value.
    // Throws when encryption fails, leaving the field unchanged.
    void setSessionDiagnostics(const std::optional<ProcessingMeta>& meta);

    // Absent, or nothing but white space and line breaks: how an optional text of a record counts as empty.
    static bool isBlank(const std::optional<QString>& value);

    static const Entity<TranscriptionRecord>& entity();

private:
    // Edit detection ran to its end and left nothing to correct.
    bool hasCompletedDetectionWithoutCorrection() const;
};

} // namespace OrvoKeyboard
