#include <CommonKit/Sleep.h>
#include <CommonLLM/StubProvider.h>

#include <QTextBoundaryFinder>

#include <chrono>

namespace CommonLLM {

QCoro::Task<ChatResponse> StubProvider::chat(ChatRequest request, CommonKit::CancellationToken token) {
    const auto keepAlive = shared_from_this();
    ++chatCallCount;
    lastRequest = std::move(request);
    if (delayMilliseconds != 0)
        co_await CommonKit::sleepFor(std::chrono::milliseconds(delayMilliseconds), token);
    if (mockError)
        throw *mockError;
    if (!mockResponse)
        throw LLMError::invalidRequest(QStringLiteral("No mock response configured"));
    co_return *mockResponse;
}

ChunkStream StubProvider::stream(ChatRequest request, CommonKit::CancellationToken) {
    ++streamCallCount;
    lastRequest = std::move(request);
    auto channel = std::make_unique<CommonKit::AsyncChannel<StreamChunk>>();
    if (mockError) {
        channel->finish(std::make_exception_ptr(*mockError));
        return channel;
    }
    runStream(std::static_pointer_cast<StubProvider>(shared_from_this()), mockStreamChunks,
              channel->sender());
    return channel;
}

QCoro::Task<> StubProvider::runStream(std::shared_ptr<StubProvider> self, QList<StreamChunk> chunks,
                                      CommonKit::AsyncChannel<StreamChunk>::Sender sender) {
    for (StreamChunk& chunk : chunks) {
        if (self->delayMilliseconds != 0)
            co_await CommonKit::sleepFor(std::chrono::milliseconds(self->delayMilliseconds));
        sender.send(std::move(chunk));
    }
    sender.finish();
}

void StubProvider::reset() {
    lastRequest.reset();
    mockResponse.reset();
    mockStreamChunks.clear();
    delayMilliseconds = 0;
    mockError.reset();
    chatCallCount = 0;
    streamCallCount = 0;
}

void StubProvider::setMockResponse(const QString& text) {
    const TokenUsage usage = std::exchange(m_mockUsage, std::nullopt).value_or(TokenUsage{10, 20, 30});
    mockResponse =
        ChatResponse{LLMMessage::newIdentifier(), LLMMessage::assistant(text), usage, FinishReason::stop};
}

void StubProvider::setMockStreamResponse(const QString& text) {
    mockStreamChunks.clear();
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (boundaries.toNextBoundary() != -1) {
        const qsizetype end = boundaries.position();
        mockStreamChunks.append(StreamChunk::text(text.mid(start, end - start), LLMMessage::newIdentifier()));
        start = end;
    }
    mockStreamChunks.append(
        StreamChunk::finished(LLMMessage::newIdentifier(), FinishReason::stop, std::nullopt));
}

void StubProvider::setMockToolCallResponse(const QList<ToolCall>& toolCalls) {
    mockResponse = ChatResponse{LLMMessage::newIdentifier(),
                                LLMMessage::assistant({MessageContent::text(QString())}, toolCalls),
                                std::nullopt, FinishReason::toolCalls};
}

} // namespace CommonLLM
