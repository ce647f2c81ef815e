#pragma once

#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioRecording.h>

#include <memory>

namespace TessimarCore {

// The microphone recorder as the transcription service sees it.
class AudioRecorderTranscriptionRecording final : public TranscriptionAudioRecording {
public:
    explicit AudioRecorderTranscriptionRecording(AudioRecorder::Format format)
        : m_recorder(std::make_unique<AudioRecorder>(format)) {}
    // Over a recorder built with dependencies of its own (another audio server, other time limits).
    explicit AudioRecorderTranscriptionRecording(std::unique_ptr<AudioRecorder> recorder)
        : m_recorder(std::move(recorder)) {}

    void setCallbacks(Callbacks callbacks) override {
        m_recorder->onAudioLevelUpdate = std::move(callbacks.onAudioLevelUpdate);
        m_recorder->onSpectralResidualsUpdate = std::move(callbacks.onSpectralResidualsUpdate);
        m_recorder->onSilenceDetected = std::move(callbacks.onSilenceDetected);
        m_recorder->onVADWindowComplete = std::move(callbacks.onVADWindowComplete);
    }
    bool isAuthorized() const override { return m_recorder->isAuthorized(); }
    QCoro::Task<bool> requestPermission() override { return m_recorder->requestPermission(); }
    void configureStreamingDurationLimit(std::optional<double> seconds,
                                         std::function<void()> onReached) override {
        m_recorder->configureStreamingDurationLimit(seconds, std::move(onReached));
    }
    QCoro::Task<> startStreaming(bool retainAudio) override {
        return m_recorder->startStreaming(retainAudio);
    }
    std::shared_ptr<ChunkStream> pcmChunkStream() const override { return m_recorder->pcmChunkStream(); }
    void cancelStreaming() override { m_recorder->cancelStreaming(); }
    QByteArray stopStreaming() override { return m_recorder->stopStreaming(); }
    bool isStreaming() const override { return m_recorder->isStreaming(); }
    AudioRecorder::Format format() const override { return m_recorder->format(); }
    double duration() const override { return m_recorder->duration(); }

    std::optional<QString> preferredInputDeviceUID() const override {
        return m_recorder->preferredInputDeviceUID;
    }
    void setPreferredInputDeviceUID(std::optional<QString> uid) override {
        m_recorder->preferredInputDeviceUID = std::move(uid);
    }
    std::optional<PreparedAudioInput> preparedInput() const override { return m_recorder->preparedInput; }
    void setPreparedInput(std::optional<PreparedAudioInput> input) override {
        m_recorder->preparedInput = std::move(input);
    }
    std::shared_ptr<AudioCaptureStopReceipt> captureStopReceipt() const override {
        return m_recorder->captureStopReceipt();
    }

private:
    std::unique_ptr<AudioRecorder> m_recorder;
};

} // namespace TessimarCore
