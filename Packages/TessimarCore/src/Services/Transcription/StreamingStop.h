#pragma once

#include "StreamingStopWait.h"

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionResult.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionSnapshot.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TessimarCore {

class TranscriptionAttemptHost;
class StreamingAttempt;
struct HTTPRaceTranscriptionMetadata;

// The second half of a stop, over the attempt's stream: it waits for the streaming final, races the HTTP
// recognition of the whole recording against a stream whose final is late, or gives the stream up for the
// HTTP recognition alone when the stream failed or never opened, and ends the attempt with the winner's
// text (state completed, the final event, the attempt summary line). A stop whose attempt was superseded
// gives up without touching the attempt's event stream, which is the newer attempt's by then.
//
// Main thread only; one run per stop. It writes the attempt's results into the service only while its
// attempt is current.
class StreamingStop {
public:
    StreamingStop(TranscriptionAttemptHost& host, StopTranscriptionSnapshot snapshot,
                  std::shared_ptr<StreamingAttempt> streaming, CommonKit::CancellationToken cancel);

    // Throws TranscriptionError::sessionInvalidated once a newer attempt began, CommonKit::CancelledError
    // when the stop was cancelled, a rejecting StreamingASRError, or the fallback's failure.
    QCoro::Task<StopTranscriptionResult> run();

    // Ends the attempt with the server's rejection when the stream has one: state failed with the
    // rejection's message, an error event, and the rejection thrown. Throws sessionInvalidated first when
    // the attempt went, CommonKit::CancelledError when `cancel` fired.
    static void ensureNotRejected(TranscriptionAttemptHost& host,
                                  const std::shared_ptr<StreamingAttempt>& streaming, qint64 sessionToken,
                                  const CommonKit::CancellationToken& cancel);

private:
    using PersistTask = StopTranscriptionSnapshot::AudioPersistTask;

    void ensureNotRejected() const;
    QCoro::Task<StopTranscriptionResult> finishWithHTTPFallback();
    QCoro::Task<StopTranscriptionResult>
    raceHTTPFallbackAgainstStreaming(StreamingStopWait::Anchor deadlineAnchor,
                                     std::chrono::nanoseconds streamingCompletionDeadline);
    QCoro::Task<> waitForStreamingRefineGrace(std::chrono::milliseconds duration);
    QCoro::Task<StopTranscriptionResult>
    finishHTTPRaceWinner(QString text, std::optional<HTTPRaceTranscriptionMetadata> metadata,
                         QString outcome);
    QCoro::Task<StopTranscriptionResult> finishStreamingRaceWinner();
    StopTranscriptionResult
    finishWithStreamingResult(QString text,
                              std::optional<StopTranscriptionResult::EarlyRawDelivery> earlyRawDelivery);
    void logAttemptSummary(const QString& outcome, qsizetype segmentCount) const;

    TranscriptionAttemptHost& m_host;
    const QPointer<QObject> m_alive;
    const StopTranscriptionSnapshot m_snapshot;
    const std::shared_ptr<StreamingAttempt> m_streaming;
    const CommonKit::CancellationToken m_cancel;
};

} // namespace TessimarCore
