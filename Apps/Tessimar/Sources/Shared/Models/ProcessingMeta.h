#pragma once

#include <Shared/Support/OptionalFieldTable.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace OrvoKeyboard {

// The processing record of one dictation: stage timings in seconds, the model labels used, the size of a
// captured selection and the streaming session's statistics. Every field is optional. Stored (encrypted)
// as a JSON object keyed by the field names in lower camel case, absent fields left out.
struct ProcessingMeta {
    std::optional<double> totalProcessingDuration;
    std::optional<double> asrDuration;
    std::optional<double> asrNetworkDuration;
    std::optional<double> audioStopDuration;
    std::optional<double> audioSaveDuration;
    std::optional<double> audioConversionDuration;
    std::optional<double> captureStartSignalIngressDuration;
    std::optional<double> captureStopSignalIngressDuration;
    std::optional<double> captureStopToResultDuration;
    std::optional<double> ossRequestDuration;
    std::optional<double> ossUploadDuration;
    std::optional<double> ossTotalDuration;
    std::optional<double> refineDuration;
    std::optional<QString> refineModelUsed;
    std::optional<QString> refinePromptVersion;
    std::optional<QString> refineRequestId;
    std::optional<QString> refineKind;
    std::optional<QString> refineMode;
    std::optional<QString> refineTranslationLanguage;
    std::optional<qint64> inputSelectedRangeLength;
    std::optional<qint64> inputSelectedTextLength;
    std::optional<qint64> inputEffectiveSelectedTextLength;
    std::optional<bool> editModeActivatedLate;
    std::optional<QString> modeMeta;
    std::optional<QString> detectedEmotion;
    std::optional<QStringList> detectedLanguages;
    std::optional<QString> ossProvider;
    std::optional<qint64> dictionaryCount;
    std::optional<QString> micDevice;
    std::optional<QString> micDeviceInfo;
    std::optional<qint64> editedTextAttempts;
    std::optional<QString> streamingSessionId;
    std::optional<QString> asrModelUsed;
    std::optional<bool> streamingMode;
    std::optional<bool> streamingUsedFallback;
    std::optional<double> streamingConnectionDuration;
    std::optional<double> streamingFirstPartialDuration;
    std::optional<double> streamingCommitToFinalDuration;
    std::optional<qint64> streamingChunkCount;
    std::optional<QString> streamingFailureReason;
    std::optional<QString> streamingFailureDetail;
    std::optional<QString> streamingRecoveryTrigger;
    std::optional<bool> streamingCommitSent;
    std::optional<QString> logicalActionId;
    std::optional<bool> streamingV2Enabled;
    std::optional<bool> streamingV2RefineReceived;
    std::optional<double> streamingFinalToRefineDuration;
    std::optional<qint64> streamingTotalBytes;
    std::optional<qint64> streamingPCMBytes;
    std::optional<qint64> streamingEncodedOggBytes;
    std::optional<qint64> streamingWireBytes;
    std::optional<bool> streamingBinaryAudio;
    std::optional<bool> streamingConnectionDead;
    std::optional<qint64> engineRestartCount;
    std::optional<qint64> routeChangeCount;
    std::optional<qint64> interruptionCount;
    std::optional<qint64> converterFailureCount;
    std::optional<QString> debugInfo;

    // The reduced copy kept for alpha debugging: the upload, capture-signal and free-form fields cleared;
    // nothing when what is left has no debug content.
    std::optional<ProcessingMeta> alphaDebugSummary() const;
    bool hasAlphaDebugContent() const;

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError when a present key holds a value of the wrong type.
    static ProcessingMeta fromJson(const QJsonObject& object);

    static std::span<const OptionalField<ProcessingMeta>> fields();

    friend bool operator==(const ProcessingMeta&, const ProcessingMeta&) = default;
};

} // namespace OrvoKeyboard
