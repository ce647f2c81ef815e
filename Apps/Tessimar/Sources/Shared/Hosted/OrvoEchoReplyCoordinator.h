#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/Hosted/OrvoEchoReplyTelemetryEvent.h>
#include <Shared/Hosted/OrvoEchoRequest.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoControlSignal.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoWebSearchMode.h>

#include <QCoroTask>
#include <QHash>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace TessimarCore {
class ContinuousDictationStore;
}

namespace OrvoKeyboard {

class OrvoEchoAPIClientProtocol;

// Fetches the echo assistant's replies for the front end that runs the assistant, and reports each
// counted reply to the usage recording. The desktop programs hold the records only: they create no
// coordinator.
class OrvoEchoReplyCoordinator {
public:
    // Where a reply attempt's telemetry stands.
    struct ReplyTelemetryContext {
        // Seconds on the monotonic clock.
        double startedAt = 0;
        qint64 clientTurnIndex = 0;
        bool isReplyRetry = false;
        std::optional<quint64> identityGeneration;
    };
    // A running reply fetch.
    struct ReplyTaskHandle {
        QUuid attemptID;
        CommonKit::TaskHandle task;
        ReplyTelemetryContext telemetryContext;
    };
    // What retrying a turn's reply needs.
    struct RetryContext {
        QUuid echoSessionId;
        OrvoEchoRequest request;
        QString prompt;
        QUrl baseURL;
        QUuid writerGeneration;
    };

    // Asks the host for time to finish in the background, with the handler to run when it expires; the
    // function that ends the granted time, or none.
    using RequestBackgroundExecution = std::function<std::function<void()>(std::function<void()> expiry)>;
    using TelemetryIdentityGenerationProvider = std::function<std::optional<quint64>()>;
    using TelemetrySink = std::function<void(const OrvoEchoReplyTelemetryEvent&, std::optional<quint64>)>;
    // Counts a reply: the turn and its words.
    using ReplyUsageSink = std::function<QCoro::Task<>(QUuid turnID, qint64 wordCount)>;
    using WebSearchModeProvider = std::function<std::optional<TessimarCore::OrvoEchoWebSearchMode>()>;
    // Seconds on a monotonic clock.
    using MonotonicNow = std::function<double()>;

    OrvoEchoReplyCoordinator(std::shared_ptr<OrvoEchoAPIClientProtocol> client,
                             TessimarCore::ContinuousDictationStore& store,
                             RequestBackgroundExecution requestBackgroundExecution,
                             TelemetryIdentityGenerationProvider telemetryIdentityGenerationProvider,
                             TelemetrySink telemetrySink, ReplyUsageSink replyUsageSink,
                             WebSearchModeProvider webSearchModeProvider, MonotonicNow monotonicNow);
    ~OrvoEchoReplyCoordinator();
    OrvoEchoReplyCoordinator(const OrvoEchoReplyCoordinator&) = delete;
    OrvoEchoReplyCoordinator& operator=(const OrvoEchoReplyCoordinator&) = delete;

    const std::shared_ptr<OrvoEchoAPIClientProtocol>& client() const { return m_client; }
    TessimarCore::ContinuousDictationStore& store() const { return m_store; }
    const RequestBackgroundExecution& requestBackgroundExecution() const {
        return m_requestBackgroundExecution;
    }
    const TelemetryIdentityGenerationProvider& telemetryIdentityGenerationProvider() const {
        return m_telemetryIdentityGenerationProvider;
    }
    const TelemetrySink& telemetrySink() const { return m_telemetrySink; }
    const ReplyUsageSink& replyUsageSink() const { return m_replyUsageSink; }
    const WebSearchModeProvider& webSearchModeProvider() const { return m_webSearchModeProvider; }
    const MonotonicNow& monotonicNow() const { return m_monotonicNow; }

    const QHash<QUuid, ReplyTaskHandle>& replyTasks() const { return m_replyTasks; }
    const QHash<QUuid, CommonKit::TaskHandle>& absorbTasks() const { return m_absorbTasks; }
    const QHash<QUuid, CommonKit::TaskHandle>& controlPollTasks() const { return m_controlPollTasks; }
    const QHash<QUuid, QUuid>& activeTurnBySession() const { return m_activeTurnBySession; }
    const QHash<QUuid, RetryContext>& retryContextByTurn() const { return m_retryContextByTurn; }
    const std::optional<TessimarCore::OrvoEchoControlSignal>& lastControlSignal() const {
        return m_lastControlSignal;
    }

private:
    std::shared_ptr<OrvoEchoAPIClientProtocol> m_client;
    TessimarCore::ContinuousDictationStore& m_store;
    RequestBackgroundExecution m_requestBackgroundExecution;
    TelemetryIdentityGenerationProvider m_telemetryIdentityGenerationProvider;
    TelemetrySink m_telemetrySink;
    ReplyUsageSink m_replyUsageSink;
    WebSearchModeProvider m_webSearchModeProvider;
    MonotonicNow m_monotonicNow;
    QHash<QUuid, ReplyTaskHandle> m_replyTasks;
    QHash<QUuid, CommonKit::TaskHandle> m_absorbTasks;
    QHash<QUuid, CommonKit::TaskHandle> m_controlPollTasks;
    QHash<QUuid, QUuid> m_activeTurnBySession;
    QHash<QUuid, RetryContext> m_retryContextByTurn;
    std::optional<TessimarCore::OrvoEchoControlSignal> m_lastControlSignal;
};

} // namespace OrvoKeyboard
