#pragma once

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <TessimarCore/Models/BackgroundRefinementOutcome.h>
#include <TessimarCore/Models/StreamingAudioFormat.h>
#include <TessimarCore/Services/Streaming/StreamingASRCompletionSnapshot.h>
#include <TessimarCore/Services/Streaming/StreamingASREvent.h>
#include <TessimarCore/Services/Streaming/StreamingASRMetrics.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TessimarCore {

class StreamingConfigUpdateBarrier;

// The transcription service's view of a streaming speech client: one connection and session per
// attempt. Used on the main thread.
class TranscriptionStreamingClient {
public:
    using TokenProvider = std::function<QCoro::Task<QString>()>;
    using AudioChunks = std::shared_ptr<CommonKit::AsyncChannel<QByteArray>>;
    using EventStream = std::shared_ptr<CommonKit::AsyncChannel<StreamingASREvent>>;
    using OutcomeStream = std::shared_ptr<CommonKit::AsyncChannel<BackgroundRefinementOutcome>>;

    virtual ~TranscriptionStreamingClient() = default;

    // Returns once the socket is being opened, not once the service's session is ready.
    virtual QCoro::Task<> connect(QUrl baseURL, std::optional<QString> model, int protocolVersion,
                                  std::optional<StreamingAudioFormat> audioFormat,
                                  TokenProvider tokenProvider, CommonKit::CancellationToken token = {}) = 0;
    // Opens the session over the connection and sends `audioChunks` until they end. Never fails.
    virtual QCoro::Task<EventStream>
    startStreaming(std::optional<QStringList> hotwords, std::optional<StreamingRefineConfig> refineConfig,
                   std::optional<QStringList> preferredLanguages, AudioChunks audioChunks,
                   std::shared_ptr<StreamingConfigUpdateBarrier> configUpdates = {},
                   CommonKit::CancellationToken token = {}) = 0;
    // Safe at any time, any number of times.
    virtual void cancel() = 0;
    virtual QCoro::Task<> updateRefineConfiguration(std::optional<StreamingRefineConfig> config,
                                                    std::shared_ptr<StreamingConfigUpdateBarrier> owner,
                                                    CommonKit::CancellationToken token = {}) = 0;
    virtual void disableSelectedEditRefine() = 0;

    // What the stop reads of the session.
    virtual StreamingASRMetrics metrics() const = 0;
    virtual StreamingASRCompletionSnapshot completionSnapshot() const = 0;
    virtual std::optional<QDateTime> commitTime() const = 0;
    // When the commit was sent, on the client's monotonic clock.
    virtual std::optional<std::chrono::nanoseconds> commitInstant() const = 0;
    // Ends the event stream and hands the early-raw session's refinement to the returned stream; null
    // when there is none to hand over.
    virtual OutcomeStream detachBackgroundRefinement(const QString& expectedSessionID) = 0;
};

} // namespace TessimarCore
