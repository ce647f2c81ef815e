#include <CommonKit/LogKit.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Support/JsonFields.h>
#include <TessimarCore/Services/Language/WordCounter.h>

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
