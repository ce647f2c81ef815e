#pragma once

#include "StreamingFixture.h"

#include <CommonKit/Completion.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/StandInLLMProxy.h>
#include <TestSupport/StandInObjectStorage.h>
#include <TestSupport/StandInSpeechService.h>

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

// A recorder with a scripted permission, capture start and chunk stream. Each step may wait on a gate.
// Stopping the capture hands back every chunk it delivered.
class FakeRecorder : public TessimarCore::TranscriptionAudioRecording {
public:
    void setCallbacks(Callbacks value) override { callbacks = std::move(value); }
    bool isAuthorized() const override { return authorized; }
    QCoro::Task<bool> requestPermission() override;
    void configureStreamingDurationLimit(std::optional<double> seconds,
                                         std::function<void()> onReached) override {
        limit = seconds;
        limitReached = std::move(onReached);
    }
    QCoro::Task<> startStreaming(bool retainAudio) override;
    std::shared_ptr<ChunkStream> pcmChunkStream() const override { return stream; }
    void cancelStreaming() override;
    QByteArray stopStreaming() override;
    bool isStreaming() const override { return stream != nullptr; }
    TessimarCore::AudioRecorder::Format format() const override {
        return TessimarCore::AudioRecorder::Format::ogg;
    }
    double duration() const override { return 0; }
    std::optional<QString> preferredInputDeviceUID() const override { return deviceUID; }
    void setPreferredInputDeviceUID(std::optional<QString> uid) override { deviceUID = std::move(uid); }
    std::optional<TessimarCore::PreparedAudioInput> preparedInput() const override { return prepared; }
    void setPreparedInput(std::optional<TessimarCore::PreparedAudioInput> input) override {
        prepared = std::move(input);
    }
    std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> captureStopReceipt() const override {
        return stopReceipt;
    }

    // Sends `count` voiced chunks on the running capture's stream.
    void deliverChunks(int count);
    // Sends the first `samples` samples of the next voiced chunk, for a capture that is not a whole number
    // of chunks long.
    void deliverSamples(int samples);

    Callbacks callbacks;
    bool authorized = true;
    bool permissionAnswer = true;
    std::shared_ptr<CommonKit::Completion<bool>> permissionGate;
    std::shared_ptr<CommonKit::Completion<bool>> startGate;
    std::optional<TessimarCore::AudioRecorderError> startFailure;
    bool offersChunkStream = true;
    int permissionRequests = 0;
    int startCount = 0;
    int cancelCount = 0;
    int stopCount = 0;
    int chunksDelivered = 0;
    // The PCM of the running capture.
    QByteArray captured;
    std::optional<double> limit;
    std::function<void()> limitReached;
    std::shared_ptr<ChunkStream> stream;
    std::optional<QString> deviceUID;
    std::optional<TessimarCore::PreparedAudioInput> prepared;
    // The receipt captureStopReceipt() answers; none unless a test sets one.
    std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> stopReceipt;
};

// A service over a fake recorder and real streaming clients that talk to the WebSocket stand-in (its
// address given through the streaming option's override), with the presign route of the temporary uploads
// served by the same back end and the process's LLM client on a proxy provider of the LLM stand-in.
class ServiceHarness {
public:
    ServiceHarness();
    ~ServiceHarness();

    TessimarCore::LLMTranscriptionService& service() { return *m_service; }
    // Deletes the service while work of it may still be pending.
    void deleteService() { m_service.reset(); }
    // The service answers session.create with a ready session and every commit with a finish.
    void scriptReadySession();
    // Starts `attempt` on the service; the task keeps running on the event loop.
    QCoro::Task<> start(TessimarCore::RecordingAttemptID attempt);
    // Records every notification of the service as the property's name, in order.
    QStringList& notifications() { return *m_notifications; }

    TestSupport::StandInSpeechService speech;
    TestSupport::StandInBackEnd storageBackEnd;
    TestSupport::StandInObjectStorage storage{storageBackEnd};
    // The LLM proxy the process's LLM client reaches through a proxy provider.
    TestSupport::StandInBackEnd llmBackEnd;
    TestSupport::StandInLLMProxy llmProxy{llmBackEnd};
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    QList<QPointer<TessimarCore::StreamingASRClient>> clients;
    // Connects of clients the factory makes wait for this gate when set.
    std::shared_ptr<CommonKit::Completion<bool>> connectGate;
    // That many token requests fail first.
    std::shared_ptr<int> tokenFailures = std::make_shared<int>(0);

    static inline const QString presignRoute = QStringLiteral("temp-oss/presigned");

private:
    std::unique_ptr<TessimarCore::LLMTranscriptionService> m_service;
    std::shared_ptr<QStringList> m_notifications = std::make_shared<QStringList>();
};

// The name of a tracked property.
QString propertyName(TessimarCore::LLMTranscriptionService::Property property);
// A refine configuration of a direct dictation.
TessimarCore::StreamingRefineConfig dictationConfig(bool allowsEarlyRaw = false);
// Runs the event loop until `condition` holds or `limit` passed.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs a task on the event loop and records how it ended.
struct BackgroundTask {
    bool done = false;
    std::exception_ptr error;
};
std::shared_ptr<BackgroundTask> runInBackground(QCoro::Task<> task);

// The events buffered on a stream, read without waiting.
QList<TessimarCore::TranscriptionEvent>
bufferedEvents(const TessimarCore::LLMTranscriptionService::EventStream& stream);
