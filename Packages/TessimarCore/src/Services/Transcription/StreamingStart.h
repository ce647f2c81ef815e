#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Streaming/StreamingASREvent.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/Services/Transcription/StreamingStartHost.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioRecording.h>
#include <TessimarCore/Services/Transcription/TranscriptionStreamingClient.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace TessimarCore {

class StreamingAttempt;
class StreamingConfigUpdateBarrier;

// A dictation start. It claims the start (the latest claim wins), lets an earlier start's capture become
// quiet, takes the attempt over (cancelling another current one), asks for the microphone when needed,
// starts capture, has the capture confirmed and then opens the attempt's streaming session, on the
// pre-connection when it connected and on a connection of its own otherwise; the recorded audio flows to
// the stream from the start. A streaming failure is kept for the stop, which then falls back to HTTP.
// After each suspension a step re-checks its attempt, the session token and the start generation and
// gives up silently once a newer attempt took over.
//
// Main thread only; one run per start. The task that takes up the session's events runs on after it.
class StreamingStart {
public:
    StreamingStart(StreamingStartHost& host, RecordingAttemptID attemptID,
                   LLMTranscriptionService::CaptureConfirmation onLocalCaptureStarted,
                   CommonKit::CancellationToken cancel);

    // Throws TranscriptionError (notAuthorized, noAudioInput, recordingFailed).
    QCoro::Task<> run();

private:
    QCoro::Task<> awaitPriorAudioStartQuiescence();
    QCoro::Task<> startStreamingPhase(std::shared_ptr<StreamingAttempt> session, qint64 token,
                                      std::shared_ptr<StreamingConfigUpdateBarrier> barrier,
                                      std::optional<QStringList> wireLanguages,
                                      std::shared_ptr<TranscriptionAudioRecording::ChunkStream> chunks);
    // Warms what the HTTP fallback will need.
    void prepareFallback();
    void recordPreCommitStreamingFailure(const std::exception_ptr& error, qint64 sessionToken,
                                         const std::optional<QString>& connectionSource);
    void startStreamingEventTask(const std::shared_ptr<StreamingAttempt>& session,
                                 TranscriptionStreamingClient::EventStream stream, qint64 token);
    // The event task: it takes up events while its attempt is current and its session the service's.
    static QCoro::Task<> consumeEvents(QPointer<QObject> alive, StreamingStartHost& host,
                                       std::weak_ptr<StreamingAttempt> weakSession,
                                       TranscriptionStreamingClient::EventStream stream,
                                       RecordingAttemptID attemptID, qint64 token,
                                       CommonKit::CancellationToken cancel);
    static void handleEvent(StreamingStartHost& host, StreamingAttempt& session,
                            const StreamingASREvent& event);

    StreamingStartHost& m_host;
    const QPointer<QObject> m_alive;
    const RecordingAttemptID m_attemptID;
    const LLMTranscriptionService::CaptureConfirmation m_onLocalCaptureStarted;
    const CommonKit::CancellationToken m_cancel;
};

} // namespace TessimarCore
