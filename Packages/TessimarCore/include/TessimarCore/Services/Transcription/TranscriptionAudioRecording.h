#pragma once

#include <CommonKit/AsyncChannel.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/PreparedAudioInput.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace TessimarCore {

// The transcription service's view of the microphone recorder. Used on the main thread.
class TranscriptionAudioRecording {
public:
    using ChunkStream = CommonKit::AsyncChannel<QByteArray>;

    // What the recorder reports while it captures; each called on the main thread.
    struct Callbacks {
        std::function<void(float)> onAudioLevelUpdate;
        std::function<void(const std::optional<std::vector<float>>&)> onSpectralResidualsUpdate;
        // Seconds of continuous silence so far.
        std::function<void(double)> onSilenceDetected;
        // Whether voice was heard in the window that just ended.
        std::function<void(bool)> onVADWindowComplete;
    };

    virtual ~TranscriptionAudioRecording() = default;

    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Whether microphone access is granted, read without asking.
    virtual bool isAuthorized() const = 0;
    // Asks for microphone access; never fails.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Sets or clears the capture's length limit and what runs once it is reached.
    virtual void configureStreamingDurationLimit(std::optional<double> seconds,
                                                 std::function<void()> onReached) = 0;
    // Starts a streaming capture; with `retainAudio` a fresh chunk stream too. Throws AudioRecorderError.
    virtual QCoro::Task<> startStreaming(bool retainAudio) = 0;
    // The running capture's 200 ms PCM chunks, buffered without bound; absent without a capture.
    virtual std::shared_ptr<ChunkStream> pcmChunkStream() const = 0;
    virtual void cancelStreaming() = 0;
    // Ends the capture and returns all of its PCM (16 kHz 16-bit mono); empty without a capture.
    virtual QByteArray stopStreaming() = 0;
    virtual bool isStreaming() const = 0;
    // The format and seconds of the last recording, for a batch transcription of its file.
    virtual AudioRecorder::Format format() const = 0;
    virtual double duration() const = 0;

    virtual std::optional<QString> preferredInputDeviceUID() const = 0;
    virtual void setPreferredInputDeviceUID(std::optional<QString> uid) = 0;
    virtual std::optional<PreparedAudioInput> preparedInput() const = 0;
    virtual void setPreparedInput(std::optional<PreparedAudioInput> input) = 0;
    virtual std::shared_ptr<AudioCaptureStopReceipt> captureStopReceipt() const = 0;
};

} // namespace TessimarCore
