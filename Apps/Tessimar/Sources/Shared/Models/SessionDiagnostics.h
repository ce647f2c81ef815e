#pragma once

#include <Shared/Models/ProcessingMeta.h>
#include <Shared/Support/OptionalFieldTable.h>

#include <QJsonObject>
#include <QString>

#include <optional>
#include <span>

namespace OrvoKeyboard {

// The small, stable subset of a dictation's processing metadata that every history record keeps: the
// streaming statistics, the refinement kind and mode, the selection sizes, the time from capture stop to
// result and the audio-engine incident counts. Each field carries the same-named ProcessingMeta field.
struct SessionDiagnostics {
    std::optional<QString> streamingSessionId;
    std::optional<qint64> streamingChunkCount;
    std::optional<qint64> streamingTotalBytes;
    std::optional<qint64> streamingPCMBytes;
    std::optional<qint64> streamingEncodedOggBytes;
    std::optional<qint64> streamingWireBytes;
    std::optional<bool> streamingBinaryAudio;
    std::optional<bool> streamingUsedFallback;
    std::optional<QString> streamingFailureReason;
    std::optional<QString> streamingRecoveryTrigger;
    std::optional<bool> streamingCommitSent;
    std::optional<QString> logicalActionId;
    std::optional<QString> refineKind;
    std::optional<QString> refineMode;
    std::optional<QString> refineTranslationLanguage;
    std::optional<qint64> inputSelectedRangeLength;
    std::optional<qint64> inputSelectedTextLength;
    std::optional<qint64> inputEffectiveSelectedTextLength;
    std::optional<bool> editModeActivatedLate;
    std::optional<bool> streamingConnectionDead;
    std::optional<double> captureStopToResultDuration;
    std::optional<qint64> engineRestartCount;
    std::optional<qint64> routeChangeCount;
    std::optional<qint64> interruptionCount;
    std::optional<qint64> converterFailureCount;

    // Nothing when `meta` is absent or the copy would have no content.
    static std::optional<SessionDiagnostics> from(const std::optional<ProcessingMeta>& meta);
    // At least one field present (a present false, zero or empty text counts).
    bool hasContent() const;

    QJsonObject toJson() const;
    // Throws CommonKit::DecodingError when a present key holds a value of the wrong type.
    static SessionDiagnostics fromJson(const QJsonObject& object);

    static std::span<const OptionalField<SessionDiagnostics>> fields();

    friend bool operator==(const SessionDiagnostics&, const SessionDiagnostics&) = default;
};

} // namespace OrvoKeyboard
