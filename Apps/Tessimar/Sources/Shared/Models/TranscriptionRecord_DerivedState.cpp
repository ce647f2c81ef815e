#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QSet>

namespace OrvoKeyboard {
namespace {

const QString transcriptionFailedKey = QStringLiteral("history.transcriptionFailed");
const QString transcriptionFailedPrefix = QStringLiteral("Transcription failed: ");

// The reasons stored as localisation keys.
const QSet<QString>& knownErrorKeys() {
    static const QSet<QString> keys{
        QStringLiteral("error.popup.description"),   QStringLiteral("error.rateLimited"),
        QStringLiteral("error.networkTimeout"),      QStringLiteral("error.networkUnavailable"),
        QStringLiteral("error.networkUnstable"),     QStringLiteral("error.recordingFileNotFound"),
        QStringLiteral("error.noSpeechDetected"),    QStringLiteral("error.refineTimeout"),
        QStringLiteral("error.processingCancelled"), QStringLiteral("error.processingCancelledNoRetry"),
        QStringLiteral("error.recordingCancelled"),  QStringLiteral("error.refineEmpty"),
        QStringLiteral("error.refineFailed"),        QStringLiteral("error.recoveredRecording"),
    };
    return keys;
}

// Free text of earlier versions, mapped by content; `lowered` is trimmed and lower-cased.
QString freeTextKey(const QString& lowered) {
    if (lowered == QLatin1String("rate limited. please try again later.") ||
        lowered.startsWith(QLatin1String("rate limited. retry after")))
        return QStringLiteral("error.rateLimited");
    if (lowered.startsWith(QLatin1String("request timed out")))
        return QStringLiteral("error.networkTimeout");
    if (lowered == QLatin1String("recording file not found"))
        return QStringLiteral("error.recordingFileNotFound");
    return transcriptionFailedKey;
}

// The key a stored failure reason stands for; nothing when it is blank.
std::optional<QString> reasonKey(const QString& reason) {
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (knownErrorKeys().contains(trimmed))
        return trimmed;
    // What follows the prefix never trims to nothing: the trimmed text ends in a non-space.
    if (trimmed.startsWith(transcriptionFailedPrefix, Qt::CaseInsensitive))
        return reasonKey(trimmed.mid(transcriptionFailedPrefix.size()));
    return freeTextKey(trimmed.toLower());
}

} // namespace

HistoryRecordingMode TranscriptionRecord::historyRecordingMode() const {
    if (!recordingMode)
        return HistoryRecordingMode::dictation;
    return HistoryRecordingModes::fromRawValue(*recordingMode).value_or(HistoryRecordingMode::dictation);
}

bool TranscriptionRecord::isEditHistoryRecord() const {
    if (recordingMode && !recordingMode->isEmpty()) {
        if (*recordingMode == QLatin1String("dictation"))
            return false;
        if (*recordingMode == QLatin1String("edit"))
            return true;
    }
    return HistoryRecordingModes::infer(decodedProcessingMeta(), decodedContext()) ==
           HistoryRecordingMode::edit;
}

bool TranscriptionRecord::countsTowardDictationStats() const {
    return !status && historyRecordingMode() == HistoryRecordingMode::dictation;
}

bool TranscriptionRecord::isCancelled() const {
    return status == QLatin1String("cancelled");
}

bool TranscriptionRecord::canRetry() const {
    if (isEditHistoryRecord() || !status)
        return false;
    if (!decryptedText().trimmed().isEmpty())
        return true;
    return audioFilename && FieldEncryptor::decrypt(audioFilename).has_value();
}

bool TranscriptionRecord::canPlayHistoryAudio() const {
    return !isBlank(FieldEncryptor::decrypt(audioFilename));
}

bool TranscriptionRecord::canRetryFromRecording() const {
    return !isEditHistoryRecord() && !status && canPlayHistoryAudio() &&
           (!hasEditOrCorrectionMetadata() || hasCompletedDetectionWithoutCorrection());
}

bool TranscriptionRecord::hasEditOrCorrectionMetadata() const {
    return !isBlank(editedText) || !isBlank(editedTextStatus) || editedHasRevertedAI.has_value() ||
           correctionQueuedAt.has_value() || !isBlank(extractionFilterReason);
}

bool TranscriptionRecord::hasCompletedDetectionWithoutCorrection() const {
    if (!isBlank(editedText) || editedHasRevertedAI || correctionQueuedAt || !editedTextStatus)
        return false;
    if (*editedTextStatus == QLatin1String("NOT_EXTRACTED"))
        return true;
    if (*editedTextStatus == QLatin1String("EXTRACTED"))
        return !isBlank(extractionFilterReason);
    return false;
}

TessimarCore::OutputMode TranscriptionRecord::outputModeEnum() const {
    using TessimarCore::OutputMode;
    if (mode == QLatin1String("Prompt"))
        return OutputMode::prompt;
    if (mode == QLatin1String("Chat"))
        return OutputMode::chat;
    if (mode == QLatin1String("Bash") || mode == QLatin1String("Commit"))
        return OutputMode::bash;
    // "Direct", the retired "Code" and anything unknown.
    return OutputMode::direct;
}

std::optional<TessimarCore::TranslationLanguage> TranscriptionRecord::targetTranslationLanguageEnum() const {
    if (!targetTranslationLanguage || targetTranslationLanguage->isEmpty())
        return std::nullopt;
    return TessimarCore::TranslationLanguage::fromRawValue(*targetTranslationLanguage);
}

QString TranscriptionRecord::displayText() const {
    if (status)
        return errorReason ? localizedErrorReason(*errorReason)
                           : TessimarCore::LocalizedStrings::localized(transcriptionFailedKey);
    if (editedText && !editedText->isEmpty())
        return *editedText;
    if (refinedText)
        return *refinedText;
    return decryptedText();
}

QString TranscriptionRecord::localizedErrorReason(const QString& reason) {
    const auto key = reasonKey(reason);
    return key ? TessimarCore::LocalizedStrings::localized(*key) : reason;
}

QString TranscriptionRecord::feedbackErrorReasonKey(const QString& reason) {
    return reasonKey(reason).value_or(transcriptionFailedKey);
}

std::optional<QString>
TranscriptionRecord::normalizedTargetTranslationLanguage(const std::optional<QString>& value) {
    if (!value || value->isEmpty())
        return std::nullopt;
    const auto language = TessimarCore::TranslationLanguage::fromRawValue(*value);
    if (!language || language->isAutomatic())
        return std::nullopt;
    return language->id;
}

} // namespace OrvoKeyboard
