#pragma once

#include "TranscriptionServiceFixture.h"

#include <CommonAuth/StorageRegion.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/StandInLLMProxy.h>
#include <TestSupport/StandInObjectStorage.h>
#include <TestSupport/StandInSpeechService.h>

#include <QList>
#include <QMap>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace StopTesting {

// A monotonic clock that moves only when a test advances it, and sleeps that end when it passes them.
class VirtualTime {
public:
    std::chrono::nanoseconds now() const { return m_state->now; }
    std::function<std::chrono::nanoseconds()> clock() const;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token) const;
    // The stop's waits on this clock.
    TessimarCore::LLMTranscriptionService::StopTiming stopTiming() const;
    TessimarCore::StreamingASRClient::Timing clientTiming() const;
    // Moves the clock by `by` in steps of `step`, letting the event loop and the network run after each.
    // The clock stands still while the global thread pool works: the Ogg encoding and the other CPU work
    // there take real time, which a slow or loaded machine stretches, and no virtual wait may run out
    // beside them.
    void advance(std::chrono::milliseconds by,
                 std::chrono::milliseconds step = std::chrono::milliseconds(50));

    struct Sleeper {
        std::chrono::nanoseconds deadline;
        std::shared_ptr<CommonKit::Completion<bool>> wake;
    };
    struct State {
        std::chrono::nanoseconds now{std::chrono::seconds(1000)};
        std::vector<Sleeper> sleepers;
    };

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// How a background stop ended.
struct StopOutcome {
    bool done = false;
    std::optional<TessimarCore::StopTranscriptionResult> result;
    std::exception_ptr error;
};

// The service over a capturing recorder and real streaming clients on the speech stand-in, with the
// temporary uploads, the LLM proxy and the end-to-end route on stand-in back ends, all in virtual time.
class StopHarness {
public:
    static inline const QString presignRoute = QStringLiteral("temp-oss/presigned");
    static inline const QString asrRefineRoute = QStringLiteral("llm-proxy/v1/asr-refine");

    // Real streaming clients on the speech stand-in, unless a factory makes the clients; the service records
    // through `recording` when one is given, else through `recorder`.
    explicit StopHarness(TessimarCore::LLMTranscriptionService::StreamingClientFactory factory = {},
                         std::shared_ptr<TessimarCore::TranscriptionAudioRecording> recording = nullptr);
    ~StopHarness();
    StopHarness(const StopHarness&) = delete;
    StopHarness& operator=(const StopHarness&) = delete;

    TessimarCore::LLMTranscriptionService& service() { return *m_service; }
    // The service answers session.create with a ready session, on `model` when one is named.
    void scriptReadySession(const QString& sessionId = QStringLiteral("sess-1"),
                            const std::optional<QString>& model = std::nullopt);
    // Starts `attempt` and waits until its session is ready and `chunks` chunks went out.
    bool startRecording(const TessimarCore::RecordingAttemptID& attempt, int chunks = 5);
    // The first half of a stop; the harness waits for its storage before it goes.
    TessimarCore::StopTranscriptionSnapshot begin();
    // Runs the second half of a stop in the background.
    std::shared_ptr<StopOutcome> finish(TessimarCore::StopTranscriptionSnapshot snapshot,
                                        CommonKit::CancellationToken token = {});
    // Advances virtual time until `condition` holds; false after `limit` of virtual time.
    bool advanceUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The chat completions the LLM stand-in received.
    QList<TestSupport::RecordedRequest> chats() const;
    // The lines logged with `fragment`.
    QStringList logLines(const QString& fragment) const;

    VirtualTime time;
    TestSupport::StandInSpeechService speech;
    TestSupport::StandInBackEnd storageBackEnd;
    TestSupport::StandInObjectStorage storage{storageBackEnd};
    TestSupport::StandInBackEnd llmBackEnd;
    TestSupport::StandInLLMProxy llmProxy{llmBackEnd};
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    QList<QPointer<TessimarCore::StreamingASRClient>> clients;
    TessimarCore::LLMTranscriptionService::EventStream events;
    std::shared_ptr<StreamingCapturingLog> log = std::make_shared<StreamingCapturingLog>();

private:
    std::unique_ptr<TessimarCore::LLMTranscriptionService> m_service;
    QMap<CommonAuth::StorageRegion, QUrl> m_regionEndpoints;
    QList<TessimarCore::StopTranscriptionSnapshot::AudioPersistTask> m_persisting;
};

// The value a settled pending attachment holds.
std::optional<TessimarCore::TranscriptionAudioAttachment>
attachmentOf(const TessimarCore::StopTranscriptionResult::PendingAudioAttachment& pending);
// The events buffered on a stream, read without waiting: "final:<text>", "error:<text>", "end".
QStringList drainEvents(const TessimarCore::LLMTranscriptionService::EventStream& stream);
// A direct dictation that the end-to-end request may refine.
TessimarCore::StreamingRefineConfig endToEndDictation();
// The speech service's final segment message.
QJsonObject finalSegment(const QString& text);
// The speech service's whole raw transcript of "sess-1", handed over before its refinement ends, for a
// direct dictation with these language variant preferences.
QJsonObject earlyRawResult(const QString& text, const QJsonObject& variantPreferences = {});

} // namespace StopTesting
