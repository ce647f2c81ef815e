#pragma once

#include <CommonLLM/ChatResponse.h>
#include <CommonLLM/LLMError.h>
#include <CommonLLM/LLMProvider.h>
#include <CommonLLM/StreamChunk.h>
#include <CommonLLM/TokenUsage.h>
#include <CommonLLM/ToolCall.h>

#include <QList>
#include <QString>

#include <optional>

namespace CommonLLM {

// A provider that answers from values set beforehand, for tests: it records the last request, counts its
// calls, can wait before answering and can be made to fail. Set it up before calling it.
class StubProvider final : public LLMProvider {
public:
    static std::shared_ptr<StubProvider> create() {
        return std::shared_ptr<StubProvider>(new StubProvider());
    }

    QString name() const override { return QStringLiteral("Stub"); }
    ProviderType providerType() const override { return ProviderType::stub; }

    // Waits `delayMilliseconds` (cancelled by `token`), then fails with `mockError` or answers
    // `mockResponse`; without either, fails with invalidRequest("No mock response configured").
    QCoro::Task<ChatResponse> chat(ChatRequest request, CommonKit::CancellationToken token = {}) override;
    // Fails with `mockError` at once, or yields the prepared chunks, each after the delay. The stream's
    // task runs to its end whatever happens to the stream; `token` is not consulted.
    ChunkStream stream(ChatRequest request, CommonKit::CancellationToken token = {}) override;

    // Clears everything but the usage set for the next answer.
    void reset();
    // An assistant answer with this text, the usage set before (then forgotten) or 10, 20, 30.
    void setMockResponse(const QString& text);
    void setMockUsage(const TokenUsage& usage) { m_mockUsage = usage; }
    // One chunk per user-perceived character, then a terminal chunk (finish reason stop).
    void setMockStreamResponse(const QString& text);
    void setMockToolCallResponse(const QList<ToolCall>& toolCalls);

    std::optional<ChatRequest> lastRequest;
    std::optional<ChatResponse> mockResponse;
    QList<StreamChunk> mockStreamChunks;
    quint64 delayMilliseconds = 0;
    std::optional<LLMError> mockError;
    qint64 chatCallCount = 0;
    qint64 streamCallCount = 0;

private:
    StubProvider() = default;

    static QCoro::Task<> runStream(std::shared_ptr<StubProvider> self, QList<StreamChunk> chunks,
                                   CommonKit::AsyncChannel<StreamChunk>::Sender sender);

    std::optional<TokenUsage> m_mockUsage;
};

} // namespace CommonLLM
