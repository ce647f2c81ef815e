#pragma once

#include <CommonKit/Completion.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/History/StopAudioPersistence.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <memory>
#include <optional>

namespace TessimarCore {

// What the first, synchronous half of a stop hands to the second.
struct StopTranscriptionSnapshot {
    // Settles with what the stop-time storage produced; it never fails and nobody cancels it.
    using AudioPersistTask =
        std::shared_ptr<CommonKit::Completion<std::optional<StopAudioPersistence::Output>>>;

    // The session token when the stop began; the second half goes on only while it is still current.
    qint64 sessionToken = 0;
    std::optional<RecordingAttemptID> recordingAttemptID;
    QDateTime stopRequestedAt;
    // The same moment on the monotonic clock, which the stop's deadlines measure from.
    std::chrono::nanoseconds stopRequestedInstant{0};
    // All captured 16 kHz 16-bit mono PCM; seconds = size / 32000.
    QByteArray pcmData;
    // Absent when nothing was captured.
    AudioPersistTask audioPersistTask;
    std::shared_ptr<AudioCaptureStopReceipt> captureStopReceipt;
};

} // namespace TessimarCore
