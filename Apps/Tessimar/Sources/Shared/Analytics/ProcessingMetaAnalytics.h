#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>
#include <Shared/Analytics/AnalyticsCapturePurpose.h>
#include <Shared/Analytics/AnalyticsPlatform.h>
#include <Shared/Models/ProcessingMeta.h>
#include <TessimarCore/Models/CaptureUsageContext.h>

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The "voice_capture_completed" event of one dictation, built from its processing record, stamped now.
// Durations become whole milliseconds (truncated; a duration that is not finite or does not fit is left
// out), model identifiers become ModelTelemetry labels (free-form names only in alpha builds), and the
// streaming host is reported only for a streamed dictation. Carries more than production lets through;
// the privacy policy decides.
AnalyticsKit::AnalyticsEvent analyticsEvent(
    const ProcessingMeta& meta, AnalyticsPlatform platform, const QString& outputMode,
    int recordingDurationMs, int wordCount, std::optional<AnalyticsCapturePurpose> capturePurpose = {},
    std::optional<TessimarCore::CaptureUsageContext> usageContext = {},
    std::optional<bool> internationalRoutingEnabled = {}, const std::optional<QString>& apiEndpointHost = {},
    const std::optional<QString>& acceleratedEndpointHost = {},
    const std::optional<QString>& asrStreamingEndpointHost = {});

} // namespace OrvoKeyboard
