#pragma once

#include <QCoroTask>

#include <Dictation/DictationStep.h>
#include <exception>
#include <memory>

namespace OrvoKeyboardHelper {

struct RecordingStart;

// The capture of a started dictation: the microphone resolved beside the gates, the audio operation with
// its output protection, the confirmation that turns the local capture into the running recording, the
// live events of the stream and the failure of a start. Main thread.
class DictationCapture final : public DictationStep {
public:
    explicit DictationCapture(DictationSession& session);

    // Reads the microphone choice and starts resolving it off the main thread, for the start's operation.
    void beginRecordingInputResolution(RecordingStart& start);
    // Capture, streaming and the live events of a started recording, until their stream ends.
    QCoro::Task<> runRecordingTranscription(std::shared_ptr<RecordingStart> start);
    // Turns the start's local capture into the running recording, once; false drops the capture, handing
    // its output back where the session still holds the start's audio operation.
    QCoro::Task<bool> confirmLocalCaptureStarted(std::shared_ptr<RecordingStart> start);

private:
    // The start's audio operation: after the previous one's output finish, the resolved input and the
    // output protected. False when the start went stale on the way; throws what fails it.
    QCoro::Task<bool> openRecordingAudioOperation(std::shared_ptr<RecordingStart> start);
    // Releases what a failed start holds and, while it may still publish, shows and reports the failure.
    QCoro::Task<> failRecordingStart(std::shared_ptr<RecordingStart> start, std::exception_ptr error);
};

} // namespace OrvoKeyboardHelper
