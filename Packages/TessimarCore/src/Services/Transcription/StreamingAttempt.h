#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Services/Streaming/StreamingASRRaceWinner.h>
#include <TessimarCore/Services/Streaming/StreamingTranscriptionResult.h>
#include <TessimarCore/Services/Transcription/ObservedFields.h>
#include <TessimarCore/Services/Transcription/TranscriptionStreamingClient.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TessimarCore {

// The streaming side of one dictation attempt, from its capture start on: the client once the attempt's
// streaming session is open, the task that consumes the client's events, the finals received, what the
// server said of the session and which side of the stop's race won. The service makes one at each capture
// start and hands it to the attempt's stop, so a stop that outlives its attempt reads what its own attempt
// received, never a newer attempt's.
//
// Main thread only. Every write is reported to the observer around it: a comparable value only when it
// changes, the client and the whole transcription on every write. Destroying this cancels nothing.
class StreamingAttempt {
public:
    enum class Field {
        isStreamingSession,
        client,
        clientOwner,
        eventTask,
        eventTaskOwner,
        finalSegments,
        sessionFinished,
        raceWinner,
        lastFinalEventAt,
        encounteredFatalError,
        eventPipelineClosed,
        pendingWholeTranscription,
    };
    using Observer = ObservedFields<Field>::Observer;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    StreamingAttempt(RecordingAttemptID owner, Observer observer);
    StreamingAttempt(const StreamingAttempt&) = delete;
    StreamingAttempt& operator=(const StreamingAttempt&) = delete;

    const RecordingAttemptID& owner() const { return m_owner; }

    // The attempt's streaming session is open.
    bool isStreaming() const { return m_isStreaming; }
    void setStreaming(bool streaming);

    // The open session's client; none before it opened and once it was let go of.
    const std::shared_ptr<TranscriptionStreamingClient>& client() const { return m_client; }
    void setClient(std::shared_ptr<TranscriptionStreamingClient> client);
    // Forgets the client without cancelling it and hands it back.
    std::shared_ptr<TranscriptionStreamingClient> takeClient();

    bool hasEventTask() const { return m_eventTask.has_value(); }
    void setEventTask(CommonKit::TaskHandle task);
    // Cancels the event task, if any, and forgets it.
    void cancelEventTask();

    // What the server sent.
    const QStringList& finalSegments() const { return m_finalSegments; }
    void setFinalSegments(QStringList segments);
    // A final arrived: `at` on the wall clock for the logs, `instant` on the stop's monotonic clock, which
    // the settle is measured on (a step of the wall clock must neither cut a trailing segment nor hold the
    // stop).
    void appendFinal(const QString& text, QDateTime at, std::chrono::nanoseconds instant);
    std::optional<QDateTime> lastFinalEventAt() const { return m_lastFinalEventAt; }
    // The last final arrived at least `settle` before `now`.
    bool lastFinalSettled(std::chrono::nanoseconds now, std::chrono::milliseconds settle) const;
    bool sessionFinished() const { return m_sessionFinished; }
    void setSessionFinished(bool finished);
    bool encounteredFatalError() const { return m_encounteredFatalError; }
    void setEncounteredFatalError(bool failed);
    // The event task ran out of events while it still owned them.
    bool eventPipelineClosed() const { return m_eventPipelineClosed; }
    void setEventPipelineClosed(bool closed);
    // The server's whole transcription, kept for an early raw delivery.
    const std::optional<StreamingTranscriptionResult>& pendingWholeTranscription() const {
        return m_pendingWholeTranscription;
    }
    void setPendingWholeTranscription(std::optional<StreamingTranscriptionResult> result);
    // Forgets the finals, the session's end and the closed pipeline; the fatal error stays.
    void clearReceived();

    std::optional<StreamingASRRaceWinner> raceWinner() const { return m_raceWinner; }
    void setRaceWinner(std::optional<StreamingASRRaceWinner> winner);

    // Sleeps one `step`, cut short by the next event (`wakeForEvent`): a final that arrives just after a
    // look is taken up at once instead of a whole step later. Throws CommonKit::CancelledError only for
    // `cancel`.
    QCoro::Task<> sleepUntilEvent(Sleep sleep, std::chrono::milliseconds step,
                                  CommonKit::CancellationToken cancel);
    void wakeForEvent();

private:
    const RecordingAttemptID m_owner;
    const ObservedFields<Field> m_fields;
    bool m_isStreaming = false;
    std::shared_ptr<TranscriptionStreamingClient> m_client;
    std::optional<CommonKit::TaskHandle> m_eventTask;
    QStringList m_finalSegments;
    std::optional<QDateTime> m_lastFinalEventAt;
    std::optional<std::chrono::nanoseconds> m_lastFinalEventInstant;
    bool m_sessionFinished = false;
    bool m_encounteredFatalError = false;
    bool m_eventPipelineClosed = false;
    std::optional<StreamingTranscriptionResult> m_pendingWholeTranscription;
    std::optional<StreamingASRRaceWinner> m_raceWinner;
    // Ends the running sleep; set only while one sleeps.
    std::shared_ptr<CommonKit::CancellationSource> m_eventWake;
};

} // namespace TessimarCore
