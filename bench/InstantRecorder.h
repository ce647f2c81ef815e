#pragma once

#include <TessimarCore/Services/Transcription/TranscriptionAudioRecording.h>

#include <memory>
#include <utility>

// The recorder of the transcription benchmarks: its capture starts at once with a fresh chunk stream,
// carries only what the benchmark sends on it, and hands back no PCM when it stops, so nothing is stored.
class InstantRecorder final : public TessimarCore::TranscriptionAudioRecording {
public:
    void setCallbacks(Callbacks) override {}
    bool isAuthorized() const override { return true; }
    QCoro::Task<bool> requestPermission() override { co_return true; }
    void configureStreamingDurationLimit(std::optional<double>, std::function<void()>) override {}
    QCoro::Task<> startStreaming(bool) override {
        stream = std::make_shared<ChunkStream>();
        co_return;
    }
    std::shared_ptr<ChunkStream> pcmChunkStream() const override { return stream; }
    void cancelStreaming() override {
        if (auto running = std::exchange(stream, nullptr))
            running->finish();
    }
    QByteArray stopStreaming() override {
        cancelStreaming();
        return {};
    }
    bool isStreaming() const override { return stream != nullptr; }
    TessimarCore::AudioRecorder::Format format() const override {
        return TessimarCore::AudioRecorder::Format::ogg;
    }
    double duration() const override { return 0; }
    std::optional<QString> preferredInputDeviceUID() const override { return std::nullopt; }
    void setPreferredInputDeviceUID(std::optional<QString>) override {}
    std::optional<TessimarCore::PreparedAudioInput> preparedInput() const override { return std::nullopt; }
    void setPreparedInput(std::optional<TessimarCore::PreparedAudioInput>) override {}
    std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> captureStopReceipt() const override {
        return nullptr;
    }

    std::shared_ptr<ChunkStream> stream;
};
