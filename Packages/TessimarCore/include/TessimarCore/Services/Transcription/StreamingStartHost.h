#pragma once

#include <TessimarCore/Services/Transcription/TranscriptionAttemptHost.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioRecording.h>
#include <TessimarCore/Services/Transcription/TranscriptionStreamingClient.h>

#include <memory>
#include <optional>

namespace TessimarCore {

class StreamingConfigUpdateBarrier;
class TranscriptionAttemptRecords;

// What a dictation start may see and do of the service beyond what finishing an attempt needs: take the
// attempt over in its records, run the capture, open the attempt's streaming session and feed the
// session's events to the attempt. The service implements it for its starts alone.
//
// Main thread only; the same lifetime rule as the attempt host's.
class StreamingStartHost : public TranscriptionAttemptHost {
public:
    virtual TranscriptionAttemptRecords& attempts() = 0;
    virtual std::shared_ptr<TranscriptionAudioRecording> audioRecorder() const = 0;
    virtual TranscriptionState state() const = 0;
    virtual bool isCurrentRecordingSession(qint64 token, const RecordingAttemptID& attemptID) const = 0;
    virtual void yieldEvent(const TranscriptionEvent& event) = 0;
    // Cancels another attempt that is current, or one whose start gives up.
    virtual void cancelTranscription(RecordingAttemptID attemptID) = 0;
    virtual void reportRecordingDurationLimitReached() = 0;

    // Refine state as the session opens.
    virtual std::optional<BackgroundRefinementContext> backgroundRefinementContext() const = 0;
    virtual void setActiveBackgroundRefinementContext(std::optional<BackgroundRefinementContext> context) = 0;
    // The configuration the session opens with: no early raw delivery without a background context.
    virtual std::optional<StreamingRefineConfig> effectiveSessionRefineConfig() const = 0;
    // Sends the current configuration through `barrier` once the updates before it went.
    virtual void enqueueStreamingConfigUpdate(std::shared_ptr<TranscriptionStreamingClient> client,
                                              std::shared_ptr<StreamingConfigUpdateBarrier> barrier) = 0;

    // Clears the last attempt's results and gives `attemptID` a new streaming side, which it returns.
    virtual std::shared_ptr<StreamingAttempt> resetForNewAttempt(const RecordingAttemptID& attemptID) = 0;

protected:
    ~StreamingStartHost() = default;
};

} // namespace TessimarCore
