#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Security/FieldEncryptor.h>

namespace OrvoKeyboard {

bool TranscriptionRecord::isBlank(const std::optional<QString>& value) {
    return !value || value->trimmed().isEmpty();
}

void TranscriptionRecord::applyHistoryRetryMutation(const TranscriptionRecord& source) {
    text = source.text;
    refinedText = source.refinedText;
    actualInsertedText = source.actualInsertedText;
    backgroundRefinementAttemptID = source.backgroundRefinementAttemptID;
    backgroundRefinementResultID = source.backgroundRefinementResultID;
    mode = source.mode;
    language = source.language;
    duration = source.duration;
    wordCount = source.wordCount;
    recordingMode = source.recordingMode;
    targetTranslationLanguage = source.targetTranslationLanguage;
    status = source.status;
    errorReason = source.errorReason;
    updatedAt = source.updatedAt;
    appName = source.appName;
    appBundleId = source.appBundleId;
    appType = source.appType;
    audioFilename = source.audioFilename;
    audioFileSize = source.audioFileSize;
    audioFileType = source.audioFileType;
    asrProvider = source.asrProvider;
    refineModel = source.refineModel;
    metaAppVersion = source.metaAppVersion;
    metaUserId = source.metaUserId;
    alphaDebugSummary = source.alphaDebugSummary;
    sessionDiagnostics = source.sessionDiagnostics;
    context = source.context;
    processingMeta = source.processingMeta;
}

TranscriptionRecord::DirectRetryPreservedMetadata TranscriptionRecord::directRetryPreservedMetadata() const {
    return {duration, appName, appBundleId, appType, context};
}

bool TranscriptionRecord::acceptsDirectRetry() const {
    return canRetry() && !hasEditOrCorrectionMetadata();
}

void TranscriptionRecord::restoreDirectRetryMetadataIfSourceIsEmpty(
    const TranscriptionRecord& source, const DirectRetryPreservedMetadata& preserved) {
    if (!source.duration || !(*source.duration > 0))
        duration = preserved.duration;
    if (isBlank(source.appName) && isBlank(source.appBundleId) && isBlank(source.appType)) {
        appName = preserved.appName;
        appBundleId = preserved.appBundleId;
        appType = preserved.appType;
    }
    if (isBlank(source.context))
        context = preserved.context;
}

void TranscriptionRecord::applyDirectRetryCopy(const TranscriptionRecord& source) {
    const auto keptFilename = audioFilename;
    const auto keptFileSize = audioFileSize;
    const auto keptFileType = audioFileType;
    const DirectRetryPreservedMetadata preserved = directRetryPreservedMetadata();
    applyHistoryRetryMutation(source);
    if (!source.audioFilename) {
        audioFilename = keptFilename;
        audioFileSize = keptFileSize;
        audioFileType = keptFileType;
    }
    restoreDirectRetryMetadataIfSourceIsEmpty(source, preserved);
}

std::optional<TranscriptionRecord::DirectRetryMutationResult>
TranscriptionRecord::applyDirectRetrySuccessMutation(const TranscriptionRecord& source,
                                                     const QDateTime& now) {
    if (!acceptsDirectRetry())
        return std::nullopt;
    applyDirectRetryCopy(source);
    status.reset();
    errorReason.reset();
    updatedAt = now;
    return DirectRetryMutationResult{};
}

bool TranscriptionRecord::applyDirectRetryFailureMutation(const TranscriptionRecord& source,
                                                          const QDateTime& now) {
    if (!acceptsDirectRetry())
        return false;
    applyDirectRetryCopy(source);
    // A cancelled result stays cancelled, with its own reason.
    if (!status)
        status = QStringLiteral("error");
    updatedAt = now;
    return true;
}

void TranscriptionRecord::setEncryptedText(const QString& plain) {
    text = FieldEncryptor::encrypt(plain).value_or(QString());
}

} // namespace OrvoKeyboard
