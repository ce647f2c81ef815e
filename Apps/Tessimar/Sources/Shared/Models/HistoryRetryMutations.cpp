#include <Shared/Models/HistoryRetryMutations.h>
#include <Shared/Models/TranscriptionRecord.h>

namespace OrvoKeyboard {
namespace {

// The target's values a direct retry keeps where its result has none.
struct DirectRetryPreservedMetadata {
    std::optional<double> duration;
    std::optional<QString> appName;
    std::optional<QString> appBundleId;
    std::optional<QString> appType;
    std::optional<QString> context;
    std::optional<QString> audioFilename;
    std::optional<qint64> audioFileSize;
    std::optional<QString> audioFileType;

    explicit DirectRetryPreservedMetadata(const TranscriptionRecord& target)
        : duration(target.duration)
        , appName(target.appName)
        , appBundleId(target.appBundleId)
        , appType(target.appType)
        , context(target.context)
        , audioFilename(target.audioFilename)
        , audioFileSize(target.audioFileSize)
        , audioFileType(target.audioFileType) {}

    void restoreIfSourceIsEmpty(TranscriptionRecord& target, const TranscriptionRecord& source) const {
        if (!source.audioFilename) {
            target.audioFilename = audioFilename;
            target.audioFileSize = audioFileSize;
            target.audioFileType = audioFileType;
        }
        if (!source.duration || !(*source.duration > 0))
            target.duration = duration;
        using R = TranscriptionRecord;
        if (R::isBlank(source.appName) && R::isBlank(source.appBundleId) && R::isBlank(source.appType)) {
            target.appName = appName;
            target.appBundleId = appBundleId;
            target.appType = appType;
        }
        if (R::isBlank(source.context))
            target.context = context;
    }
};

bool acceptsDirectRetry(const TranscriptionRecord& target) {
    return target.canRetry() && !target.hasEditOrCorrectionMetadata();
}

// The steps both direct-retry mutations share: the copy, then the target's audio and metadata put back
// where the result has none.
void applyDirectRetryCopy(TranscriptionRecord& target, const TranscriptionRecord& source) {
    const DirectRetryPreservedMetadata preserved(target);
    applyHistoryRetryMutation(target, source);
    preserved.restoreIfSourceIsEmpty(target, source);
}

} // namespace

void applyHistoryRetryMutation(TranscriptionRecord& target, const TranscriptionRecord& source) {
    target.text = source.text;
    target.refinedText = source.refinedText;
    target.actualInsertedText = source.actualInsertedText;
    target.backgroundRefinementAttemptID = source.backgroundRefinementAttemptID;
    target.backgroundRefinementResultID = source.backgroundRefinementResultID;
    target.mode = source.mode;
    target.language = source.language;
    target.duration = source.duration;
    target.wordCount = source.wordCount;
    target.recordingMode = source.recordingMode;
    target.targetTranslationLanguage = source.targetTranslationLanguage;
    target.status = source.status;
    target.errorReason = source.errorReason;
    target.updatedAt = source.updatedAt;
    target.appName = source.appName;
    target.appBundleId = source.appBundleId;
    target.appType = source.appType;
    target.audioFilename = source.audioFilename;
    target.audioFileSize = source.audioFileSize;
    target.audioFileType = source.audioFileType;
    target.asrProvider = source.asrProvider;
    target.refineModel = source.refineModel;
    target.metaAppVersion = source.metaAppVersion;
    target.metaUserId = source.metaUserId;
    target.alphaDebugSummary = source.alphaDebugSummary;
    target.sessionDiagnostics = source.sessionDiagnostics;
    target.context = source.context;
    target.processingMeta = source.processingMeta;
}

std::optional<DirectRetryMutationResult> applyDirectRetrySuccessMutation(TranscriptionRecord& target,
                                                                         const TranscriptionRecord& source,
                                                                         const QDateTime& now) {
    if (!acceptsDirectRetry(target))
        return std::nullopt;
    applyDirectRetryCopy(target, source);
    target.status.reset();
    target.errorReason.reset();
    target.updatedAt = now;
    return DirectRetryMutationResult{};
}

bool applyDirectRetryFailureMutation(TranscriptionRecord& target, const TranscriptionRecord& source,
                                     const QDateTime& now) {
    if (!acceptsDirectRetry(target))
        return false;
    applyDirectRetryCopy(target, source);
    // A cancelled result stays cancelled, with its own reason.
    if (!target.status)
        target.status = QStringLiteral("error");
    target.updatedAt = now;
    return true;
}

} // namespace OrvoKeyboard
