#pragma once

#include <CommonKit/Completion.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Services/Transcription/TranscriptionStreamingClient.h>
#include <TessimarCore/StateMachine/RecordingAttemptID.h>

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace TessimarCore {

// The streaming connections of attempts whose session is not open yet: the pre-connection, opened for an
// attempt ahead of its start, and the pending connection, which an attempt's start took over or opened
// itself and has not attached to its session yet. There is at most one of each, each with the attempt that
// owns it, so cancelling for one attempt leaves another's connection alone. Cancelling a connection only
// requests: its task is cancelled and its client is cancelled on a later turn, and nothing waits for them.
//
// Main thread only. Every write of a record is reported to the observer around it, on every write.
// Destroying this cancels nothing but lets go of the clients.
class StreamingConnections {
public:
    enum class Record {
        preconnect,
        pending,
    };
    using Observer = std::function<void(Record record, const std::function<void()>& write)>;

    // A pre-connection's connect task; copies refer to the same task.
    class ConnectTask {
    public:
        ConnectTask(CommonKit::TaskHandle handle, std::shared_ptr<CommonKit::Completion<bool>> connected);
        // True once it connected; false when it failed, was cancelled or never ran.
        QCoro::Task<bool> outcome() const;
        void cancel() const { m_handle.cancel(); }

    private:
        static QCoro::Task<bool> outcomeOf(CommonKit::TaskHandle handle,
                                           std::shared_ptr<CommonKit::Completion<bool>> connected);

        CommonKit::TaskHandle m_handle;
        std::shared_ptr<CommonKit::Completion<bool>> m_connected;
    };
    // A pre-connection as its owner's start takes it over.
    struct Preconnected {
        std::shared_ptr<TranscriptionStreamingClient> client;
        ConnectTask task;
    };
    // What a connect is made with.
    struct Endpoint {
        QUrl baseURL;
        int protocolVersion = 0;
        TranscriptionStreamingClient::TokenProvider tokenProvider;
    };

    // Tasks and client releases run on `context`'s turns.
    StreamingConnections(QObject* context, Observer observer);
    StreamingConnections(const StreamingConnections&) = delete;
    StreamingConnections& operator=(const StreamingConnections&) = delete;

    // Pre-connection.
    std::optional<RecordingAttemptID> preconnectOwner() const;
    // Connects `client` to `endpoint` for `owner` from the next turn on, in place of any earlier one.
    void preconnect(RecordingAttemptID owner, std::shared_ptr<TranscriptionStreamingClient> client,
                    Endpoint endpoint);
    // Cancels the pre-connection, or only one that `owner` owns; the owner of the one cancelled.
    std::optional<RecordingAttemptID> cancelPreconnect(const std::optional<RecordingAttemptID>& owner = {});
    // Cancels a pre-connection that another attempt than `owner` owns.
    void cancelPreconnectNotOwnedBy(const RecordingAttemptID& owner);
    // Hands `owner`'s pre-connection to its start: it becomes the pending connection. Nothing when `owner`
    // has none.
    std::optional<Preconnected> takePreconnect(const RecordingAttemptID& owner);

    // Pending connection.
    std::optional<RecordingAttemptID> pendingOwner() const;
    // A connection `owner`'s start opens itself.
    void setPending(RecordingAttemptID owner, std::shared_ptr<TranscriptionStreamingClient> client);
    // Cancels the pending connection, or only one that `owner` owns.
    void cancelPending(const std::optional<RecordingAttemptID>& owner = {});
    // `owner`'s session took its pending connection over: it is forgotten, not cancelled.
    void attachPending(const RecordingAttemptID& owner);

    // Cancels `client` on the next turn of `context`, outside whatever is running now.
    static void release(QObject* context, std::shared_ptr<TranscriptionStreamingClient> client);

private:
    struct PreconnectRecord {
        RecordingAttemptID owner;
        std::shared_ptr<TranscriptionStreamingClient> client;
        ConnectTask task;
    };
    struct PendingConnection {
        RecordingAttemptID owner;
        std::shared_ptr<TranscriptionStreamingClient> client;
        // Set when the connection was a pre-connection.
        std::optional<ConnectTask> preconnectTask;
    };

    static QCoro::Task<> runPreconnect(std::shared_ptr<TranscriptionStreamingClient> client,
                                       Endpoint endpoint,
                                       std::shared_ptr<CommonKit::Completion<bool>> connected,
                                       CommonKit::CancellationToken token);
    void writePreconnect(std::optional<PreconnectRecord> record);
    void writePending(std::optional<PendingConnection> pending);

    QObject* const m_context;
    const Observer m_observer;
    std::optional<PreconnectRecord> m_preconnect;
    std::optional<PendingConnection> m_pending;
};

} // namespace TessimarCore
