#include "VoiceCaptureFailedEvent.h"

#include <Shared/Analytics/AnalyticsPlatform.h>
#include <Shared/Analytics/ModelTelemetry.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <cmath>

namespace OrvoKeyboardHelper {

VoiceCaptureFailedEvent VoiceCaptureFailedEvent::from(const TessimarCore::LLMTranscriptionService& service,
                                                      double recordingDuration) {
    VoiceCaptureFailedEvent event;
    event.streamingUsedFallback = service.lastStreamingUsedFallback();
    event.streamingMetrics = service.lastStreamingMetrics();
    if (const auto error = service.lastStreamingError())
        event.streamingFailureReason = error->stableFailureReason();
    event.streamingRecoveryTrigger = service.lastStreamingRecoveryTrigger();
    event.streamingCommitSent = service.lastStreamingCommitSent();
    event.logicalActionId = service.lastLogicalActionId();
    event.asrModel = service.lastASRModelUsed();
    event.recordingDuration = recordingDuration;
    return event;
}

AnalyticsKit::AnalyticsEvent VoiceCaptureFailedEvent::event(bool isAlpha, const QDateTime& timestamp) const {
    const double milliseconds = recordingDuration * 1000;
    QVariantMap parameters{
        {QStringLiteral("platform"), OrvoKeyboard::rawValue(OrvoKeyboard::AnalyticsPlatform::macos)},
        {QStringLiteral("asr_mode"),
         streamingUsedFallback == false ? QStringLiteral("streaming") : QStringLiteral("http")},
        {QStringLiteral("error_type"), QStringLiteral("no_speech")},
        {QStringLiteral("error_stage"), QStringLiteral("asr")},
        {QStringLiteral("asr_provider"), OrvoKeyboard::ModelTelemetry::asrLabel(asrModel, isAlpha)},
        // A duration past the integer range (or not a number) reports nothing rather than garbage.
        {QStringLiteral("recording_duration_ms"),
         std::isfinite(milliseconds) && std::abs(milliseconds) < 9.0e18 ? qint64(std::trunc(milliseconds))
                                                                        : qint64(0)},
    };
    if (streamingMetrics && streamingMetrics->sessionId)
        parameters.insert(QStringLiteral("streaming_session_id"), *streamingMetrics->sessionId);
    if (streamingUsedFallback)
        parameters.insert(QStringLiteral("streaming_used_fallback"), *streamingUsedFallback);
    if (streamingFailureReason)
        parameters.insert(QStringLiteral("streaming_failure_reason"), *streamingFailureReason);
    if (streamingRecoveryTrigger)
        parameters.insert(QStringLiteral("streaming_recovery_trigger"), *streamingRecoveryTrigger);
    if (streamingCommitSent)
        parameters.insert(QStringLiteral("streaming_commit_sent"), *streamingCommitSent);
    if (logicalActionId)
        parameters.insert(QStringLiteral("logical_action_id"), *logicalActionId);
    if (streamingMetrics) {
        parameters.insert(QStringLiteral("streaming_pcm_bytes"), streamingMetrics->totalPCMBytes);
        parameters.insert(QStringLiteral("streaming_encoded_ogg_bytes"),
                          streamingMetrics->totalEncodedOggBytes);
        parameters.insert(QStringLiteral("streaming_wire_bytes"), streamingMetrics->totalWireBytes);
    }
    return AnalyticsKit::AnalyticsEvent(QStringLiteral("voice_capture_failed"), parameters, timestamp);
}

} // namespace OrvoKeyboardHelper
