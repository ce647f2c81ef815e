#include <CommonKit/LogKit.h>
#include <Shared/Models/HistoryErrorReason.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Support/JsonFields.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Language/WordCounter.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory transcriptionRecordLog{QStringLiteral("Record")};

// The payload decrypted and decoded by `decode`; nothing when absent or unreadable.
template <typename T, typename Decode>
std::optional<T> decodedPayload(const std::optional<QString>& stored, const char* failureMessage,
                                Decode decode) {
    const auto json = FieldEncryptor::decrypt(stored);
    if (!json)
        return std::nullopt;
    try {
        return decode(JsonFields::parseObject(json->toUtf8()));
    } catch (const std::exception& error) {
        CommonKit::logError(QLatin1String(failureMessage) + QString::fromUtf8(error.what()),
                            transcriptionRecordLog);
        return std::nullopt;
    }
}

} // namespace

TranscriptionRecord::TranscriptionRecord(QUuid id, QString text, std::optional<QString> refinedText,
                                         QString mode, std::optional<QString> language,
                                         std::optional<double> duration, std::optional<QString> recordingMode,
                                         std::optional<QString> targetTranslationLanguage)
    : id(id)
    , createdAt(QDateTime::currentDateTimeUtc())
    , text(std::move(text))
    , refinedText(std::move(refinedText))
    , mode(std::move(mode))
    , language(std::move(language))
    , duration(duration)
    , wordCount(TessimarCore::WordCounter::count(this->refinedText ? *this->refinedText : this->text))
    , recordingMode(std::move(recordingMode))
    , targetTranslationLanguage(std::move(targetTranslationLanguage)) {}

QString TranscriptionRecord::decryptedText() const {
    return FieldEncryptor::decrypt(text).value_or(QString());
}

std::optional<ProcessingMeta> TranscriptionRecord::decodedProcessingMeta() const {
    return decodedPayload<ProcessingMeta>(processingMeta,
                                          "Failed to decode ProcessingMeta: ", ProcessingMeta::fromJson);
}

std::optional<DictationContext> TranscriptionRecord::decodedContext() const {
    return decodedPayload<DictationContext>(
        context, "Failed to decode DictationContext: ", DictationContext::fromJson);
}

std::optional<SessionDiagnostics> TranscriptionRecord::decodedSessionDiagnostics() const {
    return decodedPayload<SessionDiagnostics>(
        sessionDiagnostics, "Failed to decode SessionDiagnostics: ", SessionDiagnostics::fromJson);
}

std::optional<ProcessingMeta> TranscriptionRecord::decodedAlphaDebugSummary() const {
    return decodedPayload<ProcessingMeta>(alphaDebugSummary,
                                          "Failed to decode Alpha debug summary: ", ProcessingMeta::fromJson);
}

void TranscriptionRecord::setAlphaDebugSummary(const std::optional<ProcessingMeta>& meta) {
    const auto summary = meta ? meta->alphaDebugSummary() : std::nullopt;
    if (!summary) {
        alphaDebugSummary.reset();
        return;
    }
    alphaDebugSummary = FieldEncryptor::encrypt(QString::fromUtf8(JsonFields::serialize(summary->toJson())));
}

void TranscriptionRecord::setEncryptedText(const QString& plain) {
    text = FieldEncryptor::encrypt(plain).value_or(QString());
}

void TranscriptionRecord::setSessionDiagnostics(const std::optional<ProcessingMeta>& meta) {
    const auto diagnostics = SessionDiagnostics::from(meta);
    if (!diagnostics)
        return;
    sessionDiagnostics =
        FieldEncryptor::encrypt(QString::fromUtf8(JsonFields::serialize(diagnostics->toJson())));
}

bool TranscriptionRecord::isBlank(const std::optional<QString>& value) {
    return !value || value->trimmed().isEmpty();
}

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
        return errorReason
                   ? HistoryErrorReason(*errorReason).localizedText()
                   : TessimarCore::LocalizedStrings::localized(HistoryErrorReason::transcriptionFailedKey);
    if (editedText && !editedText->isEmpty())
        return *editedText;
    if (refinedText)
        return *refinedText;
    return decryptedText();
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

std::optional<QString> TranscriptionRecord::formattedDuration() const {
    if (!duration)
        return std::nullopt;
    // A stored value no finite clock could give reads as nothing recorded.
    if (!std::isfinite(*duration))
        return QStringLiteral("0s");
    const qint64 seconds = qint64(std::trunc(std::clamp(*duration, -1e12, 1e12)));
    if (seconds > 59)
        return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
    if (seconds != 0)
        return QString::number(seconds) + QLatin1Char('s');
    return *duration > 0 ? QString::asprintf("%.1fs", *duration) : QStringLiteral("0s");
}

Predicate TranscriptionRecord::historySearchPredicate(const QString& text) {
    return Predicate::containsIgnoringCaseAndDiacritics(QStringLiteral("editedText"), text) ||
           Predicate::containsIgnoringCaseAndDiacritics(QStringLiteral("refinedText"), text) ||
           Predicate::containsIgnoringCaseAndDiacritics(QStringLiteral("errorReason"), text);
}

const Entity<TranscriptionRecord>& TranscriptionRecord::entity() {
    using R = TranscriptionRecord;
    static const Entity<R> entity(
        QStringLiteral("TranscriptionRecord"),
        {
            attribute("id", &R::id, AttributeFlag::unique),
            attribute("createdAt", &R::createdAt, AttributeFlag::indexed),
            attribute("text", &R::text),
            attribute("refinedText", &R::refinedText),
            attribute("actualInsertedText", &R::actualInsertedText),
            attribute("backgroundRefinementAttemptID", &R::backgroundRefinementAttemptID),
            attribute("backgroundRefinementResultID", &R::backgroundRefinementResultID),
            attribute("mode", &R::mode),
            attribute("language", &R::language),
            attribute("duration", &R::duration),
            attribute("wordCount", &R::wordCount),
            attribute("recordingMode", &R::recordingMode),
            attribute("targetTranslationLanguage", &R::targetTranslationLanguage),
            attribute("status", &R::status),
            attribute("errorReason", &R::errorReason),
            attribute("updatedAt", &R::updatedAt),
            attribute("editedText", &R::editedText),
            attribute("editedTextStatus", &R::editedTextStatus),
            attribute("editedHasRevertedAI", &R::editedHasRevertedAI),
            attribute("correctionQueuedAt", &R::correctionQueuedAt),
            attribute("extractionFilterReason", &R::extractionFilterReason),
            attribute("appName", &R::appName),
            attribute("appBundleId", &R::appBundleId),
            attribute("appType", &R::appType),
            attribute("audioFilename", &R::audioFilename),
            attribute("audioFileSize", &R::audioFileSize),
            attribute("audioFileType", &R::audioFileType),
            attribute("asrProvider", &R::asrProvider),
            attribute("refineModel", &R::refineModel),
            attribute("metaAppVersion", &R::metaAppVersion),
            attribute("metaUserId", &R::metaUserId),
            attribute("alphaDebugSummary", &R::alphaDebugSummary),
            attribute("sessionDiagnostics", &R::sessionDiagnostics),
            attribute("context", &R::context),
            attribute("processingMeta", &R::processingMeta),
        });
    return entity;
}

} // namespace OrvoKeyboard
