#pragma once

#include <Shared/Models/DictationContext.h>
#include <Shared/Models/ProcessingMeta.h>
#include <Shared/Models/SessionDiagnostics.h>
#include <Shared/Persistence/Entity.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// One entry of the dictation history: a dictation, voice edit or translation, successful, failed or
// cancelled. The transcript, the recording's file name and type, the model labels and the JSON payloads
// are stored encrypted ("enc1:"); the refined, edited and failure texts stay plain so that history search
// can match them in the store.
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

    // The identifier of the translation language the text names; nothing for an absent, empty, unknown or
    // automatic target.
    static std::optional<QString> normalizedTargetTranslationLanguage(const std::optional<QString>& value);

    static const Entity<TranscriptionRecord>& entity();
};

} // namespace OrvoKeyboard
