#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>
#include <TessimarCore/Services/Streaming/StreamingASRMetrics.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace TessimarCore {
class LLMTranscriptionService;
}

namespace OrvoKeyboardHelper {

// The "voice_capture_failed" event of a dictation that heard no speech, built from what the transcription
// service kept of its last session.
struct VoiceCaptureFailedEvent {
    // Absent when the service did not record whether the streaming session fell back to a batch upload.
    std::optional<bool> streamingUsedFallback;
    std::optional<TessimarCore::StreamingASRMetrics> streamingMetrics;
    // The stable reason of the last streaming error ("streaming_timeout"...), absent without one.
    std::optional<QString> streamingFailureReason;
    std::optional<QString> streamingRecoveryTrigger;
    std::optional<bool> streamingCommitSent;
    std::optional<QString> logicalActionId;
    std::optional<QString> asrModel;
    // Seconds.
    double recordingDuration = 0;

    static VoiceCaptureFailedEvent from(const TessimarCore::LLMTranscriptionService& service,
                                        double recordingDuration);

    AnalyticsKit::AnalyticsEvent event(bool isAlpha, const QDateTime& timestamp) const;
};

} // namespace OrvoKeyboardHelper
