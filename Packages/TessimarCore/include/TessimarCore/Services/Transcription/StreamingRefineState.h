#pragma once

#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>
#include <TessimarCore/Services/Transcription/TranscriptionStreamingClient.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace TessimarCore {

class StreamingConfigUpdateBarrier;
class TranscriptionAttemptRecords;
class TranscriptionDiagnostics;

// The refine configuration that attempts dictate with, the background context of an early raw delivery
// and the context the current attempt took, and how a change while an attempt records reaches its open
// stream: through the attempt's update barrier, one update after the other, with early raw delivery off.
// A start that has not bound its streaming request yet takes the change with it instead.
//
// Main thread only. Every write is reported to the observer around it: the configuration only when it
// changes, the contexts on every write.
class StreamingRefineState {
public:
    enum class Field {
        streamingRefineConfig,
        backgroundRefinementContext,
        activeBackgroundRefinementContext,
    };
    using Observer = std::function<void(Field field, const std::function<void()>& write)>;

    // The attempts' records and results are the service's; client work runs on `context`'s turns.
    StreamingRefineState(QObject* context, TranscriptionAttemptRecords& attempts,
                         TranscriptionDiagnostics& diagnostics, Observer observer);
    StreamingRefineState(const StreamingRefineState&) = delete;
    StreamingRefineState& operator=(const StreamingRefineState&) = delete;

    const std::optional<StreamingRefineConfig>& config() const { return m_config; }
    void setConfig(std::optional<StreamingRefineConfig> config);
    const std::optional<BackgroundRefinementContext>& backgroundContext() const {
        return m_backgroundContext;
    }
    void setBackgroundContext(std::optional<BackgroundRefinementContext> context);
    const std::optional<BackgroundRefinementContext>& activeBackgroundContext() const {
        return m_activeBackgroundContext;
    }
    void setActiveBackgroundContext(std::optional<BackgroundRefinementContext> context);
    // What a session opens with: no early raw delivery without an active background context.
    std::optional<StreamingRefineConfig> sessionConfig() const;

    // A new configuration; the background context stays only for one that may deliver raw text early.
    // False when the configuration is the same.
    bool update(std::optional<StreamingRefineConfig> config,
                std::optional<BackgroundRefinementContext> backgroundContext);
    // Sends the configuration to the current attempt's open stream, when it has one and its barrier.
    void sendToCurrentAttempt();
    // Sends the configuration through `barrier` once the updates before it went.
    void enqueue(std::shared_ptr<TranscriptionStreamingClient> client,
                 std::shared_ptr<StreamingConfigUpdateBarrier> barrier);
    // Ends a selected-text edit: its configuration, its result and the stream's edit refinement.
    void disableSelectedEdit();

private:
    QObject* const m_context;
    TranscriptionAttemptRecords& m_attempts;
    TranscriptionDiagnostics& m_diagnostics;
    const Observer m_observer;
    std::optional<StreamingRefineConfig> m_config;
    std::optional<BackgroundRefinementContext> m_backgroundContext;
    std::optional<BackgroundRefinementContext> m_activeBackgroundContext;
};

} // namespace TessimarCore
