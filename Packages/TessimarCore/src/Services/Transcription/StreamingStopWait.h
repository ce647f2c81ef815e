#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Streaming/StreamingASRFinalWait.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionResult.h>

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace TessimarCore {

class TranscriptionAttemptHost;
class StreamingAttempt;

// A streaming stop's wait for the server's final. It looks at the attempt's stream at every poll step, and
// at once after each streaming event, until the server finished the session (or, when the session only
// needs the recognition final, the last final settled), the client's terminal state says so, the server's
// whole transcription can be handed over early while its refinement runs on in the background, the final
// passed its deadline, the stream failed or its events stopped, or the wait timed out. What it learns goes
// into the service's results while the attempt is current.
//
// Main thread only; one run per wait.
class StreamingStopWait {
public:
    // A deadline's anchor as the log lines see it and as the clock measures it.
    struct Anchor {
        QDateTime date;
        std::chrono::nanoseconds instant{0};
    };
    struct Outcome {
        std::optional<StreamingASRFinalWait::DeadlineObservation> expiredDeadline;
        std::optional<QDateTime> commitSentAt;
        std::optional<std::chrono::nanoseconds> commitInstant;
        std::optional<StopTranscriptionResult::EarlyRawDelivery> earlyDelivery;
    };

    StreamingStopWait(TranscriptionAttemptHost& host, std::shared_ptr<StreamingAttempt> streaming,
                      qint64 sessionToken, CommonKit::CancellationToken cancel);

    // Waits at most `timeout` seconds; the final's deadline runs from the commit once it was sent, from
    // `stopRequested` before. An empty outcome when the attempt went while the commit was read. Throws
    // CommonKit::CancelledError when the stop was cancelled, TranscriptionError::sessionInvalidated when the
    // service went or an early hand-over found its attempt superseded.
    QCoro::Task<Outcome> run(double timeout, Anchor stopRequested);

private:
    bool shouldFinish() const;
    // Takes up the client's terminal state when its events did not reach the session; true when it did.
    bool reconcileTerminalSnapshot();
    std::optional<StopTranscriptionResult::EarlyRawDelivery> prepareEarlyRawDelivery();

    TranscriptionAttemptHost& m_host;
    const QPointer<QObject> m_alive;
    const std::shared_ptr<StreamingAttempt> m_streaming;
    const qint64 m_sessionToken;
    const CommonKit::CancellationToken m_cancel;
};

} // namespace TessimarCore
