#pragma once

#include <TessimarCore/Services/Transcription/TranscriptionAttemptHost.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioRecording.h>

#include <memory>
#include <optional>

namespace TessimarCore {

class StreamingRefineState;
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
    // The refine configuration and background contexts the session opens with.
    virtual StreamingRefineState& refine() = 0;

    // Clears the last attempt's results and gives `attemptID` a new streaming side, which it returns.
    virtual std::shared_ptr<StreamingAttempt> resetForNewAttempt(const RecordingAttemptID& attemptID) = 0;

protected:
    ~StreamingStartHost() = default;
};

} // namespace TessimarCore
