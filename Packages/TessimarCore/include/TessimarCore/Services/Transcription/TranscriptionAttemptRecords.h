#pragma once

#include <CommonKit/Completion.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>
#include <TessimarCore/Services/Transcription/ObservedFields.h>
#include <TessimarCore/Services/Transcription/StreamingConnections.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioRecording.h>
#include <TessimarCore/Services/Transcription/TranscriptionStreamingClient.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QByteArray>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace TessimarCore {

class StreamingAttempt;
class StreamingConfigUpdateBarrier;

// Which dictation attempt is current and what each attempt owns: the session token and start generation
// that a step re-checks after every suspension, the capture start a start waits for, the claim of a start,
// the barrier of mid-session refine updates, the attempt the streaming request was bound to, the
// pre-connection and pending connection, and the latest attempt's streaming side. Cancelling for an
// attempt releases exactly what that attempt owns; cancelling only requests, nothing here waits.
//
// Main thread only. Every write of a record is reported to the observer around it: a comparable value
// only when it changes, the records themselves on every write. Destroying this cancels nothing.
class TranscriptionAttemptRecords {
public:
    enum class Field {
        sessionToken,
        recordingStartGeneration,
        currentRecordingAttemptID,
        legacyPreparedAttemptID,
        audioStartRecord,
        startingBackgroundContext,
        streamingConfigUpdates,
        streamingRequestBoundOwner,
        preconnectRecord,
        pendingStreamingConnection,
    };
    using Observer = ObservedFields<Field>::Observer;
    using ClientFactory = std::function<std::shared_ptr<TranscriptionStreamingClient>()>;

    // The owner's capture start while its start waits for it; `outcome` holds its failure, if any.
    struct AudioStartRecord {
        RecordingAttemptID owner;
        CommonKit::TaskHandle task;
        std::shared_ptr<CommonKit::Completion<std::exception_ptr>> outcome;
    };
    // The start that claimed the service last, with the background context it starts with.
    struct StartingBackgroundContext {
        RecordingAttemptID owner;
        std::optional<BackgroundRefinementContext> context;
    };
    struct StreamingConfigUpdates {
        RecordingAttemptID owner;
        std::shared_ptr<StreamingConfigUpdateBarrier> barrier;
    };

    // Tasks and client releases run on `context`'s turns; cancelling a capture cancels `recorder`'s.
    TranscriptionAttemptRecords(QObject* context, std::shared_ptr<TranscriptionAudioRecording> recorder,
                                ClientFactory clientFactory, Observer observer);
    TranscriptionAttemptRecords(const TranscriptionAttemptRecords&) = delete;
    TranscriptionAttemptRecords& operator=(const TranscriptionAttemptRecords&) = delete;
    ~TranscriptionAttemptRecords();

    // Identity.
    qint64 sessionToken() const { return m_sessionToken; }
    quint64 recordingStartGeneration() const { return m_recordingStartGeneration; }
    const std::optional<RecordingAttemptID>& currentAttemptID() const { return m_currentAttemptID; }
    bool isCurrent(const RecordingAttemptID& attemptID, qint64 token) const {
        return m_currentAttemptID == attemptID && m_sessionToken == token;
    }
    // Each returns the new value.
    qint64 advanceSessionToken();
    quint64 advanceStartGeneration();
    void setCurrentAttemptID(std::optional<RecordingAttemptID> attemptID);
    // The attempt stops being current: its update barrier goes and the token and generation move on.
    void invalidateCurrent(const RecordingAttemptID& attemptID);
    // The attempt a start without one was prepared for.
    const std::optional<RecordingAttemptID>& legacyPreparedAttemptID() const {
        return m_legacyPreparedAttemptID;
    }
    // Forgets it and hands it back, or a new attempt when none was prepared.
    RecordingAttemptID takeLegacyPreparedAttemptID();

    // Records.
    const std::optional<AudioStartRecord>& audioStartRecord() const { return m_audioStartRecord; }
    void setAudioStartRecord(AudioStartRecord record);
    void clearAudioStartRecordIfOwned(const RecordingAttemptID& attemptID);
    const std::optional<StartingBackgroundContext>& startingBackgroundContext() const {
        return m_startingBackgroundContext;
    }
    void setStartingBackgroundContext(std::optional<StartingBackgroundContext> claim);
    // A claim that is still waiting starts with `context` instead.
    void updateStartingBackgroundContext(const std::optional<BackgroundRefinementContext>& context);
    const std::optional<StreamingConfigUpdates>& streamingConfigUpdates() const {
        return m_streamingConfigUpdates;
    }
    // Invalidates the barrier in place and gives `attemptID` a new one.
    std::shared_ptr<StreamingConfigUpdateBarrier> replaceStreamingConfigUpdates(RecordingAttemptID attemptID);
    // Invalidates the barrier and forgets it.
    void discardStreamingConfigUpdates();
    const std::optional<RecordingAttemptID>& streamingRequestBoundOwner() const {
        return m_streamingRequestBoundOwner;
    }
    void setStreamingRequestBoundOwner(std::optional<RecordingAttemptID> owner);

    // The latest attempt's streaming side; none before the first capture start.
    const std::shared_ptr<StreamingAttempt>& streaming() const { return m_streaming; }
    // `next` takes the place of the latest one, which reads as cleared first and lets go of its client and
    // event task.
    void replaceStreaming(std::shared_ptr<StreamingAttempt> next);

    // Connections.
    StreamingConnections& connections() { return m_connections; }
    const StreamingConnections& connections() const { return m_connections; }
    std::shared_ptr<TranscriptionStreamingClient> makeClient() const { return m_clientFactory(); }
    // The configured token source, or the platform token of the signed-in account.
    static TranscriptionStreamingClient::TokenProvider makeTokenProvider();
    // Connects a new client for `attemptID` ahead of its start, in place of any earlier pre-connection;
    // nothing when no streaming address is configured.
    void preconnect(RecordingAttemptID attemptID, int protocolVersion);
    // For a start without an attempt: the attempt is made up here and kept for it.
    void preconnectForLegacyStart(int protocolVersion);
    // The pre-connection, or only `attemptID`'s; logged with its reason.
    void cancelPreconnect();
    void cancelPreconnect(const RecordingAttemptID& attemptID);

    // Cancellation.
    // Cancels the attempt's pre-connection, pending connection and its streaming side's task and client.
    void releaseNetwork(const RecordingAttemptID& attemptID);
    void cancelAudioStartIfOwned(const RecordingAttemptID& attemptID);
    // Releases exactly what the attempt owns, and the capture too when it is current; true when it was.
    bool cancel(const RecordingAttemptID& attemptID);
    // With no current attempt: releases every per-attempt resource whoever owns it and the capture.
    void cancelAll();
    // As `cancel`, but the current attempt's capture is stopped and its audio handed back; nothing when
    // the attempt was not current.
    std::optional<QByteArray> cancelKeepingCapture(const RecordingAttemptID& attemptID);

private:
    // Cancels the pre-connection (only `attemptID`'s when given) and forgets a start prepared for it.
    bool cancelOwnedPreconnect(const std::optional<RecordingAttemptID>& attemptID);
    // Cancels the latest streaming side's event task and client.
    void releaseStreaming();

    QObject* const m_context;
    const std::shared_ptr<TranscriptionAudioRecording> m_recorder;
    const ClientFactory m_clientFactory;
    const ObservedFields<Field> m_fields;
    qint64 m_sessionToken = 0;
    quint64 m_recordingStartGeneration = 0;
    std::optional<RecordingAttemptID> m_currentAttemptID;
    std::optional<RecordingAttemptID> m_legacyPreparedAttemptID;
    std::optional<AudioStartRecord> m_audioStartRecord;
    std::optional<StartingBackgroundContext> m_startingBackgroundContext;
    std::optional<StreamingConfigUpdates> m_streamingConfigUpdates;
    std::optional<RecordingAttemptID> m_streamingRequestBoundOwner;
    std::shared_ptr<StreamingAttempt> m_streaming;
    StreamingConnections m_connections;
};

} // namespace TessimarCore
