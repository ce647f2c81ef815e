#include "StreamingAttempt.h"

#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Transcription/StreamingRefineState.h>
#include <TessimarCore/Services/Transcription/TranscriptionAttemptRecords.h>
#include <TessimarCore/Services/Transcription/TranscriptionDiagnostics.h>

namespace TessimarCore {

using CommonKit::CancellationToken;

namespace {

bool eligibleForEarlyRaw(const StreamingRefineConfig& config) {
    return config.allowsEarlyRaw && config.kind == QLatin1String("dictation") &&
           config.mode == QLatin1String("direct") && !config.translationLanguage &&
           (!config.selectedText || config.selectedText->isEmpty());
}

} // namespace

StreamingRefineState::StreamingRefineState(QObject* context, TranscriptionAttemptRecords& attempts,
                                           TranscriptionDiagnostics& diagnostics, Observer observer)
    : m_context(context)
    , m_attempts(attempts)
    , m_diagnostics(diagnostics)
    , m_observer(std::move(observer)) {}

void StreamingRefineState::setConfig(std::optional<StreamingRefineConfig> config) {
    if (m_config == config)
        return;
    m_observer(Field::streamingRefineConfig, [&] { m_config = std::move(config); });
}

void StreamingRefineState::setBackgroundContext(std::optional<BackgroundRefinementContext> context) {
    m_observer(Field::backgroundRefinementContext, [&] { m_backgroundContext = std::move(context); });
}

void StreamingRefineState::setActiveBackgroundContext(std::optional<BackgroundRefinementContext> context) {
    m_observer(Field::activeBackgroundRefinementContext,
               [&] { m_activeBackgroundContext = std::move(context); });
}

std::optional<StreamingRefineConfig> StreamingRefineState::sessionConfig() const {
    std::optional<StreamingRefineConfig> config = m_config;
    if (config && !m_activeBackgroundContext)
        config->allowsEarlyRaw = false;
    return config;
}

bool StreamingRefineState::update(std::optional<StreamingRefineConfig> config,
                                  std::optional<BackgroundRefinementContext> backgroundContext) {
    if (config == m_config)
        return false;
    setConfig(config);
    std::optional<BackgroundRefinementContext> effective;
    if (config && eligibleForEarlyRaw(*config))
        effective = std::move(backgroundContext);
    setBackgroundContext(effective);
    m_attempts.updateStartingBackgroundContext(effective);
    const std::optional<RecordingAttemptID>& current = m_attempts.currentAttemptID();
    std::optional<BackgroundRefinementContext> active;
    if (current && m_attempts.streamingRequestBoundOwner() != current)
        active = effective;
    setActiveBackgroundContext(active);
    return true;
}

void StreamingRefineState::sendToCurrentAttempt() {
    const std::optional<RecordingAttemptID>& current = m_attempts.currentAttemptID();
    const std::shared_ptr<StreamingAttempt>& streaming = m_attempts.streaming();
    const auto& updates = m_attempts.streamingConfigUpdates();
    if (!current || !streaming || streaming->owner() != *current || !streaming->client() || !updates ||
        updates->owner != *current)
        return;
    enqueue(streaming->client(), updates->barrier);
}

void StreamingRefineState::enqueue(std::shared_ptr<TranscriptionStreamingClient> client,
                                   std::shared_ptr<StreamingConfigUpdateBarrier> barrier) {
    std::optional<StreamingRefineConfig> payload = m_config;
    if (payload)
        payload->allowsEarlyRaw = false;
    // The barrier takes its own lock for the enqueue decision.
    const bool accepted =
        barrier->enqueue([client, payload, owner = std::weak_ptr<StreamingConfigUpdateBarrier>(barrier)](
                             CancellationToken token) {
            return client->updateRefineConfiguration(payload, owner.lock(), std::move(token));
        });
    if (accepted)
        m_diagnostics.setActiveStreamingRefineKind(payload ? std::optional(payload->kind) : std::nullopt);
}

void StreamingRefineState::disableSelectedEdit() {
    setActiveBackgroundContext(std::nullopt);
    if (m_config && m_config->kind == QLatin1String("edit"))
        setConfig(std::nullopt);
    if (m_diagnostics.lastStreamingRefineKind() == QLatin1String("edit"))
        m_diagnostics.setLastStreamingRefineResult(std::nullopt);
    const std::shared_ptr<StreamingAttempt>& streaming = m_attempts.streaming();
    if (auto client = streaming ? streaming->client() : nullptr)
        CommonKit::launch(m_context, [client](CancellationToken) -> QCoro::Task<> {
            client->disableSelectedEditRefine();
            co_return;
        });
}

} // namespace TessimarCore
