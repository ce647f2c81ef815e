#include <Shared/Analytics/ModelTelemetry.h>
#include <Shared/Analytics/ProcessingMetaAnalytics.h>
#include <Shared/Config/AppConfig.h>

#include <cmath>
#include <limits>

namespace OrvoKeyboard {
namespace {

// Seconds as whole milliseconds, truncated toward zero; nothing when not finite or out of range.
std::optional<int> milliseconds(const std::optional<double>& seconds) {
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    const double value = std::trunc(*seconds * 1000.0);
    if (value < double(std::numeric_limits<int>::min()) || value > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(value);
}

// Counts travel as the integer kind when they fit it.
QVariant count(qint64 value) {
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return int(value);
    return value;
}

template <typename T>
void insertIfPresent(QVariantMap& properties, const char* key, const std::optional<T>& value) {
    if (value)
        properties.insert(QLatin1String(key), *value);
}

void insertMilliseconds(QVariantMap& properties, const char* key, const std::optional<double>& seconds) {
    insertIfPresent(properties, key, milliseconds(seconds));
}

void insertCount(QVariantMap& properties, const char* key, const std::optional<qint64>& value) {
    if (value)
        properties.insert(QLatin1String(key), count(*value));
}

} // namespace

AnalyticsKit::AnalyticsEvent analyticsEvent(const ProcessingMeta& meta, AnalyticsPlatform platform,
                                            const QString& outputMode, int recordingDurationMs, int wordCount,
                                            std::optional<AnalyticsCapturePurpose> capturePurpose,
                                            std::optional<TessimarCore::CaptureUsageContext> usageContext,
                                            std::optional<bool> internationalRoutingEnabled,
                                            const std::optional<QString>& apiEndpointHost,
                                            const std::optional<QString>& acceleratedEndpointHost,
                                            const std::optional<QString>& asrStreamingEndpointHost) {
    const bool isAlpha = AppConfig::isAlpha();
    const bool streamed = meta.streamingMode.value_or(false);

    QVariantMap properties{
        {QStringLiteral("platform"), rawValue(platform)},
        {QStringLiteral("asr_mode"), streamed ? QStringLiteral("streaming") : QStringLiteral("http")},
        {QStringLiteral("asr_provider"), ModelTelemetry::asrLabel(meta.asrModelUsed, isAlpha)},
        {QStringLiteral("output_mode"), outputMode},
        {QStringLiteral("total_processing_ms"), milliseconds(meta.totalProcessingDuration).value_or(0)},
        {QStringLiteral("recording_duration_ms"), recordingDurationMs},
        {QStringLiteral("word_count"), wordCount},
    };
    if (meta.refineModelUsed)
        properties.insert(QStringLiteral("refine_model"),
                          ModelTelemetry::refineLabel(meta.refineModelUsed, isAlpha));
    if (capturePurpose)
        properties.insert(QStringLiteral("capture_purpose"), rawValue(*capturePurpose));
    if (usageContext) {
        properties.insert(QStringLiteral("usage_context"), usageContext->rawValue());
        properties.insert(QStringLiteral("activation_schema_version"), 1);
    }
    if (meta.detectedLanguages && !meta.detectedLanguages->isEmpty())
        properties.insert(QStringLiteral("detected_language"), meta.detectedLanguages->first());

    insertMilliseconds(properties, "refine_duration_ms", meta.refineDuration);
    insertMilliseconds(properties, "asr_network_ms", meta.asrNetworkDuration);
    insertMilliseconds(properties, "oss_total_ms", meta.ossTotalDuration);
    insertMilliseconds(properties, "oss_upload_ms", meta.ossUploadDuration);
    insertMilliseconds(properties, "audio_stop_ms", meta.audioStopDuration);
    insertMilliseconds(properties, "streaming_connection_ms", meta.streamingConnectionDuration);
    insertMilliseconds(properties, "streaming_first_partial_ms", meta.streamingFirstPartialDuration);
    insertMilliseconds(properties, "streaming_commit_to_final_ms", meta.streamingCommitToFinalDuration);
    insertCount(properties, "streaming_chunk_count", meta.streamingChunkCount);
    insertCount(properties, "streaming_pcm_bytes", meta.streamingPCMBytes);
    insertCount(properties, "streaming_encoded_ogg_bytes", meta.streamingEncodedOggBytes);
    insertCount(properties, "streaming_wire_bytes", meta.streamingWireBytes);
    insertIfPresent(properties, "streaming_used_fallback", meta.streamingUsedFallback);
    insertIfPresent(properties, "streaming_failure_reason", meta.streamingFailureReason);
    insertIfPresent(properties, "streaming_recovery_trigger", meta.streamingRecoveryTrigger);
    insertIfPresent(properties, "streaming_commit_sent", meta.streamingCommitSent);
    insertIfPresent(properties, "streaming_session_id", meta.streamingSessionId);
    insertIfPresent(properties, "logical_action_id", meta.logicalActionId);
    insertIfPresent(properties, "international_routing_enabled", internationalRoutingEnabled);
    insertIfPresent(properties, "api_endpoint_host", apiEndpointHost);
    insertIfPresent(properties, "accelerated_endpoint_host", acceleratedEndpointHost);
    if (streamed)
        insertIfPresent(properties, "asr_streaming_endpoint_host", asrStreamingEndpointHost);

    return AnalyticsKit::AnalyticsEvent(QStringLiteral("voice_capture_completed"), properties,
                                        QDateTime::currentDateTimeUtc());
}

} // namespace OrvoKeyboard
