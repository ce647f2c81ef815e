#pragma once

#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Protocols/TranscriptionEvent.h>
#include <TessimarCore/Protocols/TranscriptionState.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>
#include <TessimarCore/Services/Transcription/StopTranscriptionSnapshot.h>
#include <TessimarCore/Services/Transcription/TranscriptionStopTiming.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QObject;

namespace TessimarCore {

class BatchTranscription;
class StreamingAttempt;
class TranscriptionDiagnostics;

// What the parts that finish an attempt (the second half of a stop, a whole recording's transcription)
// may see and do of the service that runs them: read the attempt's identity and refine state, write the
// attempt's results, end its event stream and release its stream. The service implements it for those
// parts alone.
//
// Main thread only. A part that suspends guards every later use with a QPointer to `lifetime()`: the host
// ends with that object.
class TranscriptionAttemptHost {
public:
    using PersistTask = StopTranscriptionSnapshot::AudioPersistTask;

    virtual QObject& lifetime() = 0;

    // The attempt.
    virtual qint64 sessionToken() const = 0;
    virtual std::optional<RecordingAttemptID> currentRecordingAttemptID() const = 0;
    virtual bool isCurrentAttempt(const RecordingAttemptID& attemptID, qint64 token) const = 0;
    // `streaming` is the latest attempt's streaming side.
    virtual bool holdsStreaming(const std::shared_ptr<StreamingAttempt>& streaming) const = 0;
    virtual std::optional<qint64> activeStopToken() const = 0;
    // The running stop needs only the recognition final, not the server's refinement.
    virtual bool stopWaitsForASRFinal() const = 0;
    virtual const TranscriptionStopTiming& stopTiming() const = 0;

    // Refine state and prompt inputs.
    virtual std::optional<BackgroundRefinementContext> activeBackgroundRefinementContext() const = 0;
    virtual std::optional<StreamingRefineConfig> streamingRefineConfig() const = 0;
    virtual void setStreamingRefineConfig(std::optional<StreamingRefineConfig> config) = 0;
    virtual std::optional<QStringList> dictionary() const = 0;

    // The attempt's results and its session.
    virtual TranscriptionDiagnostics& diagnostics() = 0;
    virtual void setState(TranscriptionState state) = 0;
    virtual void setPartialText(QString text) = 0;
    virtual void reportSegmentFinalized(const QString& text) = 0;
    // Sends `event`, if any, and ends the event stream.
    virtual void finishEventStream(const std::optional<TranscriptionEvent>& event) = 0;
    // Cancels the attempt's event task and client and forgets what its stream received.
    virtual void cleanupStreaming(const std::shared_ptr<StreamingAttempt>& streaming) = 0;
    virtual void cancelPendingConnection(const RecordingAttemptID& attemptID) = 0;
    // The stored recording becomes the attempt's once stored, while `sessionToken` is still current.
    virtual QCoro::Task<> applyStopPersistOutput(PersistTask persistTask, qint64 sessionToken) = 0;

    // A whole-recording request with the service's prompt inputs, refine configuration and waits.
    virtual BatchTranscription makeBatchTranscription(const QObject* owner) const = 0;

protected:
    ~TranscriptionAttemptHost() = default;
};

} // namespace TessimarCore
