#pragma once

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <CommonLLM/ChatRequest.h>
#include <CommonLLM/ChatResponse.h>
#include <CommonLLM/ProviderCapabilities.h>
#include <CommonLLM/ProviderType.h>
#include <CommonLLM/StreamChunk.h>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace CommonLLM {

// A streamed answer: chunks in order, ending normally or with one error. The consumer owns it; letting go
// of it (cancel() or destroying it) tells the producer to stop.
using ChunkStream = std::unique_ptr<CommonKit::AsyncChannel<StreamChunk>>;

// The contract every LLM back end fulfils. Providers are shared (held by std::shared_ptr): their
// background work keeps them alive until it ends. All members belong to the main thread.
class LLMProvider : public std::enable_shared_from_this<LLMProvider> {
public:
    virtual ~LLMProvider() = default;

    virtual QString name() const = 0;
    virtual ProviderType providerType() const = 0;
    virtual ProviderCapabilities capabilities() const { return ProviderCapabilities::defaults(); }
    virtual QCoro::Task<bool> isAvailable();
    virtual void configure(const QUrl& baseURL, const std::optional<QString>& apiKey);

    // `token` stands for the caller's task: cancelling it stops the call.
    virtual QCoro::Task<ChatResponse> chat(ChatRequest request, CommonKit::CancellationToken token = {}) = 0;
    // Returns at once; the answer arrives through the stream.
    virtual ChunkStream stream(ChatRequest request, CommonKit::CancellationToken token = {}) = 0;
    // Stops the provider's request in flight, if any.
    virtual void cancel() {}
    // Opens or warms the connection ahead of a request.
    virtual void prewarmConnection() {}

    // A stream that has already ended with `error`.
    static ChunkStream failedStream(std::exception_ptr error);
};

} // namespace CommonLLM
