#include <Shared/Models/ProcessingMeta.h>

#include <array>

namespace OrvoKeyboard {
namespace {

const std::array<OptionalField<ProcessingMeta>, 58> processingMetaFields{{
    {QLatin1String("totalProcessingDuration"), &ProcessingMeta::totalProcessingDuration},
    {QLatin1String("asrDuration"), &ProcessingMeta::asrDuration},
    {QLatin1String("asrNetworkDuration"), &ProcessingMeta::asrNetworkDuration},
    {QLatin1String("audioStopDuration"), &ProcessingMeta::audioStopDuration},
    {QLatin1String("audioSaveDuration"), &ProcessingMeta::audioSaveDuration},
    {QLatin1String("audioConversionDuration"), &ProcessingMeta::audioConversionDuration},
    {QLatin1String("captureStartSignalIngressDuration"), &ProcessingMeta::captureStartSignalIngressDuration},
    {QLatin1String("captureStopSignalIngressDuration"), &ProcessingMeta::captureStopSignalIngressDuration},
    {QLatin1String("captureStopToResultDuration"), &ProcessingMeta::captureStopToResultDuration},
    {QLatin1String("ossRequestDuration"), &ProcessingMeta::ossRequestDuration},
    {QLatin1String("ossUploadDuration"), &ProcessingMeta::ossUploadDuration},
    {QLatin1String("ossTotalDuration"), &ProcessingMeta::ossTotalDuration},
    {QLatin1String("refineDuration"), &ProcessingMeta::refineDuration},
    {QLatin1String("refinePromptVersion"), &ProcessingMeta::refinePromptVersion},
    {QLatin1String("refineRequestId"), &ProcessingMeta::refineRequestId},
    {QLatin1String("refineKind"), &ProcessingMeta::refineKind},
    {QLatin1String("refineMode"), &ProcessingMeta::refineMode},
    {QLatin1String("refineTranslationLanguage"), &ProcessingMeta::refineTranslationLanguage},
    {QLatin1String("inputSelectedRangeLength"), &ProcessingMeta::inputSelectedRangeLength},
    {QLatin1String("inputSelectedTextLength"), &ProcessingMeta::inputSelectedTextLength},
    {QLatin1String("inputEffectiveSelectedTextLength"), &ProcessingMeta::inputEffectiveSelectedTextLength},
    {QLatin1String("editModeActivatedLate"), &ProcessingMeta::editModeActivatedLate},
    {QLatin1String("modeMeta"), &ProcessingMeta::modeMeta},
    {QLatin1String("detectedEmotion"), &ProcessingMeta::detectedEmotion},
    {QLatin1String("detectedLanguages"), &ProcessingMeta::detectedLanguages},
    {QLatin1String("ossProvider"), &ProcessingMeta::ossProvider},
    {QLatin1String("dictionaryCount"), &ProcessingMeta::dictionaryCount},
    {QLatin1String("micDevice"), &ProcessingMeta::micDevice},
    {QLatin1String("micDeviceInfo"), &ProcessingMeta::micDeviceInfo},
    {QLatin1String("editedTextAttempts"), &ProcessingMeta::editedTextAttempts},
    {QLatin1String("refineModelUsed"), &ProcessingMeta::refineModelUsed},
    {QLatin1String("debugInfo"), &ProcessingMeta::debugInfo},
    {QLatin1String("streamingSessionId"), &ProcessingMeta::streamingSessionId},
    {QLatin1String("asrModelUsed"), &ProcessingMeta::asrModelUsed},
    {QLatin1String("streamingMode"), &ProcessingMeta::streamingMode},
    {QLatin1String("streamingUsedFallback"), &ProcessingMeta::streamingUsedFallback},
    {QLatin1String("streamingConnectionDuration"), &ProcessingMeta::streamingConnectionDuration},
    {QLatin1String("streamingFirstPartialDuration"), &ProcessingMeta::streamingFirstPartialDuration},
    {QLatin1String("streamingCommitToFinalDuration"), &ProcessingMeta::streamingCommitToFinalDuration},
    {QLatin1String("streamingChunkCount"), &ProcessingMeta::streamingChunkCount},
    {QLatin1String("streamingFailureReason"), &ProcessingMeta::streamingFailureReason},
    {QLatin1String("streamingFailureDetail"), &ProcessingMeta::streamingFailureDetail},
    {QLatin1String("streamingRecoveryTrigger"), &ProcessingMeta::streamingRecoveryTrigger},
    {QLatin1String("streamingCommitSent"), &ProcessingMeta::streamingCommitSent},
    {QLatin1String("logicalActionId"), &ProcessingMeta::logicalActionId},
    {QLatin1String("streamingV2Enabled"), &ProcessingMeta::streamingV2Enabled},
    {QLatin1String("streamingV2RefineReceived"), &ProcessingMeta::streamingV2RefineReceived},
    {QLatin1String("streamingFinalToRefineDuration"), &ProcessingMeta::streamingFinalToRefineDuration},
    {QLatin1String("streamingPCMBytes"), &ProcessingMeta::streamingPCMBytes},
    {QLatin1String("streamingEncodedOggBytes"), &ProcessingMeta::streamingEncodedOggBytes},
    {QLatin1String("streamingWireBytes"), &ProcessingMeta::streamingWireBytes},
    {QLatin1String("streamingBinaryAudio"), &ProcessingMeta::streamingBinaryAudio},
    {QLatin1String("streamingTotalBytes"), &ProcessingMeta::streamingTotalBytes},
    {QLatin1String("streamingConnectionDead"), &ProcessingMeta::streamingConnectionDead},
    {QLatin1String("engineRestartCount"), &ProcessingMeta::engineRestartCount},
    {QLatin1String("routeChangeCount"), &ProcessingMeta::routeChangeCount},
    {QLatin1String("interruptionCount"), &ProcessingMeta::interruptionCount},
    {QLatin1String("converterFailureCount"), &ProcessingMeta::converterFailureCount},
}};

} // namespace

std::span<const OptionalField<ProcessingMeta>> ProcessingMeta::fields() {
    return processingMetaFields;
}

std::optional<ProcessingMeta> ProcessingMeta::alphaDebugSummary() const {
    ProcessingMeta summary = *this;
    summary.asrNetworkDuration.reset();
    summary.audioStopDuration.reset();
    summary.audioSaveDuration.reset();
    summary.audioConversionDuration.reset();
    summary.captureStartSignalIngressDuration.reset();
    summary.captureStopSignalIngressDuration.reset();
    summary.captureStopToResultDuration.reset();
    summary.ossRequestDuration.reset();
    summary.ossUploadDuration.reset();
    summary.ossTotalDuration.reset();
    summary.refinePromptVersion.reset();
    summary.refineRequestId.reset();
    summary.modeMeta.reset();
    summary.detectedEmotion.reset();
    summary.detectedLanguages.reset();
    summary.ossProvider.reset();
    summary.dictionaryCount.reset();
    summary.micDevice.reset();
    summary.micDeviceInfo.reset();
    summary.editedTextAttempts.reset();
    summary.streamingRecoveryTrigger.reset();
    summary.streamingCommitSent.reset();
    summary.logicalActionId.reset();
    summary.debugInfo.reset();
    if (!summary.hasAlphaDebugContent())
        return std::nullopt;
    return summary;
}

bool ProcessingMeta::hasAlphaDebugContent() const {
    return totalProcessingDuration.has_value() || asrDuration.has_value() || refineDuration.has_value() ||
           refineModelUsed.has_value() || refineKind.has_value() || refineMode.has_value() ||
           refineTranslationLanguage.has_value() || inputSelectedRangeLength.has_value() ||
           inputSelectedTextLength.has_value() || inputEffectiveSelectedTextLength.has_value() ||
           editModeActivatedLate.has_value() || streamingSessionId.has_value() || asrModelUsed.has_value() ||
           streamingMode.has_value() || streamingUsedFallback.has_value() ||
           streamingConnectionDuration.has_value() || streamingFirstPartialDuration.has_value() ||
           streamingCommitToFinalDuration.has_value() || streamingChunkCount.has_value() ||
           streamingFailureReason.has_value() || streamingFailureDetail.has_value() ||
           streamingV2Enabled.has_value() || streamingV2RefineReceived.has_value() ||
           streamingFinalToRefineDuration.has_value() || streamingTotalBytes.has_value() ||
           streamingPCMBytes.has_value() || streamingEncodedOggBytes.has_value() ||
           streamingWireBytes.has_value() || streamingBinaryAudio.has_value() ||
           streamingConnectionDead.has_value() || engineRestartCount.has_value() ||
           routeChangeCount.has_value() || interruptionCount.has_value() ||
           converterFailureCount.has_value() || streamingRecoveryTrigger.has_value() ||
           streamingCommitSent.has_value() || logicalActionId.has_value();
}

QJsonObject ProcessingMeta::toJson() const {
    return OptionalFieldTable::encode(*this, fields());
}

ProcessingMeta ProcessingMeta::fromJson(const QJsonObject& object) {
    return OptionalFieldTable::decode(object, fields());
}

} // namespace OrvoKeyboard
