#include <Shared/Hosted/OrvoEchoAPIClientProtocol.h>
#include <Shared/Hosted/OrvoEchoReplyCoordinator.h>

namespace OrvoKeyboard {

OrvoEchoReplyCoordinator::OrvoEchoReplyCoordinator(
    std::shared_ptr<OrvoEchoAPIClientProtocol> client, TessimarCore::ContinuousDictationStore& store,
    RequestBackgroundExecution requestBackgroundExecution,
    TelemetryIdentityGenerationProvider telemetryIdentityGenerationProvider, TelemetrySink telemetrySink,
    ReplyUsageSink replyUsageSink, WebSearchModeProvider webSearchModeProvider, MonotonicNow monotonicNow)
    : m_client(std::move(client))
    , m_store(store)
    , m_requestBackgroundExecution(std::move(requestBackgroundExecution))
    , m_telemetryIdentityGenerationProvider(std::move(telemetryIdentityGenerationProvider))
    , m_telemetrySink(std::move(telemetrySink))
    , m_replyUsageSink(std::move(replyUsageSink))
    , m_webSearchModeProvider(std::move(webSearchModeProvider))
    , m_monotonicNow(std::move(monotonicNow)) {}

OrvoEchoReplyCoordinator::~OrvoEchoReplyCoordinator() = default;

} // namespace OrvoKeyboard
