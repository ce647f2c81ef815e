#include <CommonKit/TaskLauncher.h>
#include <CommonLLM/Conversation.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/LLMError.h>

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace CommonLLM {

// The handle of a stream task: cancelling it makes the task stop waiting for chunks.
struct Conversation::StreamTask {
    CommonKit::CancellationSource cancellation;
};

namespace {

bool sameHistory(const QList<LLMMessage>& a, const QList<LLMMessage>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace

std::shared_ptr<Conversation> Conversation::create(QString id, LLMClient& client,
                                                   std::optional<QString> systemPrompt) {
    std::shared_ptr<Conversation> conversation(new Conversation(std::move(id), client));
    if (systemPrompt)
        conversation->setSystemPrompt(*systemPrompt);
    return conversation;
}

Conversation::Conversation(QString id, LLMClient& client)
    : m_id(std::move(id))
    , m_client(client) {}

void Conversation::setMessages(const QList<LLMMessage>& messages) {
    if (sameHistory(m_messages, messages))
        return;
    m_messages = messages;
    Q_EMIT messagesChanged();
}

void Conversation::setSystemPrompt(const QString& prompt) {
    if (m_systemPrompt == prompt)
        return;
    m_systemPrompt = prompt;
    Q_EMIT systemPromptChanged();
}

void Conversation::setStreaming(bool streaming) {
    if (m_isStreaming == streaming)
        return;
    m_isStreaming = streaming;
    Q_EMIT isStreamingChanged();
}

void Conversation::setStreamingText(const QString& text) {
    if (m_streamingText == text)
        return;
    m_streamingText = text;
    Q_EMIT streamingTextChanged();
}

void Conversation::setTotalUsage(const TokenUsage& usage) {
    if (m_totalUsage == usage)
        return;
    m_totalUsage = usage;
    Q_EMIT totalUsageChanged();
}

void Conversation::setStreamTask(std::shared_ptr<StreamTask> task) {
    m_streamTask = std::move(task);
}

void Conversation::appendMessage(LLMMessage message) {
    m_messages.append(std::move(message));
    Q_EMIT messagesChanged();
}

void Conversation::addUserMessage(const QString& text) {
    appendMessage(LLMMessage::user(text));
}

void Conversation::addUserMessage(const QList<MessageContent>& contents) {
    appendMessage(LLMMessage::user(contents));
}

void Conversation::addAssistantMessage(const QString& text) {
    appendMessage(LLMMessage::assistant(text));
}

void Conversation::addToolResult(const ToolResult& result) {
    appendMessage(LLMMessage::tool(result.toolCallId, result.content));
}

void Conversation::removeMessage(qsizetype at) {
    if (at < 0 || at >= m_messages.size())
        return;
    m_messages.removeAt(at);
    Q_EMIT messagesChanged();
}

void Conversation::removeLastMessage() {
    if (m_messages.isEmpty())
        return;
    m_messages.removeLast();
    Q_EMIT messagesChanged();
}

void Conversation::clearHistory() {
    m_messages.clear();
    Q_EMIT messagesChanged();
    setTotalUsage(TokenUsage::zero());
}

QList<LLMMessage> Conversation::buildMessages() const {
    QList<LLMMessage> history;
    if (m_systemPrompt)
        history.append(LLMMessage::system(*m_systemPrompt));
    history.append(m_messages);
    return history;
}

QCoro::Task<LLMMessage> Conversation::send(std::optional<QList<LLMTool>> tools,
                                           std::optional<ChatOptions> options,
                                           CommonKit::CancellationToken token) {
    const QPointer<Conversation> guard(this);
    const ChatResponse response =
        co_await m_client.chat(buildMessages(), std::move(tools), std::move(options), token);
    if (guard) {
        appendMessage(response.message);
        if (response.usage)
            setTotalUsage(m_totalUsage + *response.usage);
    }
    co_return response.message;
}

QCoro::Task<LLMMessage> Conversation::submitToolResult(ToolResult result,
                                                       CommonKit::CancellationToken token) {
    co_return co_await submitToolResults({std::move(result)}, token);
}

QCoro::Task<LLMMessage> Conversation::submitToolResults(QList<ToolResult> results,
                                                        CommonKit::CancellationToken token) {
    for (const ToolResult& result : results)
        addToolResult(result);
    co_return co_await send(std::nullopt, std::nullopt, token);
}

QCoro::Task<QJsonObject> Conversation::sendJSON(std::optional<ChatOptions> baseOptions,
                                                CommonKit::CancellationToken token) {
    ChatOptions options = baseOptions.value_or(ChatOptions::defaults()).withJSONResponse();
    const LLMMessage reply = co_await send(std::nullopt, std::move(options), token);
    const QJsonDocument document = QJsonDocument::fromJson(reply.effectiveTextContent().toUtf8());
    if (!document.isObject())
        throw LLMError::decodingError(QStringLiteral("Response is not valid JSON: ") + reply.textContent());
    co_return document.object();
}

Conversation::OutputStream<QString> Conversation::sendStream(std::optional<ChatOptions> options) {
    return startStream<QString>(std::nullopt, std::move(options), false);
}

Conversation::OutputStream<StreamChunk> Conversation::sendStreamFull(std::optional<QList<LLMTool>> tools,
                                                                     std::optional<ChatOptions> options) {
    return startStream<StreamChunk>(std::move(tools), std::move(options), true);
}

template <typename T>
Conversation::OutputStream<T> Conversation::startStream(std::optional<QList<LLMTool>> tools,
                                                        std::optional<ChatOptions> options, bool full) {
    auto output = std::make_unique<CommonKit::AsyncChannel<T>>();
    auto task = std::make_shared<StreamTask>();
    setStreamTask(task);
    // The task starts on a later turn and always runs, even when cancelled before it started.
    CommonKit::launch(this, [self = shared_from_this(), history = buildMessages(), tools = std::move(tools),
                             options = std::move(options), sender = output->sender(), task,
                             full](CommonKit::CancellationToken) {
        return runStream<T>(self, history, tools, options, sender, task->cancellation.token(), full);
    });
    return output;
}

template <typename T>
QCoro::Task<> Conversation::runStream(std::shared_ptr<Conversation> self, QList<LLMMessage> history,
                                      std::optional<QList<LLMTool>> tools, std::optional<ChatOptions> options,
                                      typename CommonKit::AsyncChannel<T>::Sender output,
                                      CommonKit::CancellationToken token, bool full) {
    self->setStreaming(true);
    self->setStreamingText({});
    QString accumulated;
    QList<ToolCall> collectedToolCalls;
    std::optional<TokenUsage> finalUsage;
    std::exception_ptr failure;
    {
        const ChunkStream chunks =
            self->m_client.stream(std::move(history), std::move(tools), std::move(options));
        while (true) {
            std::optional<StreamChunk> chunk;
            try {
                chunk = co_await chunks->next(token);
            } catch (const CommonKit::CancelledError&) {
                // A cancelled reader sees the end of the stream once the buffered chunks are read.
                break;
            } catch (...) {
                failure = std::current_exception();
                break;
            }
            if (!chunk)
                break;
            if constexpr (std::is_same_v<T, StreamChunk>)
                output.send(*chunk);
            if (const QString* text = chunk->delta.contentText()) {
                accumulated += *text;
                self->setStreamingText(accumulated);
                if constexpr (std::is_same_v<T, QString>)
                    output.send(*text);
            } else if (const ToolCall* call = chunk->delta.toolCallValue(); call && full) {
                collectedToolCalls.append(*call);
            }
            if (chunk->finishReason && chunk->usage) {
                if (full)
                    finalUsage = chunk->usage;
                else
                    self->setTotalUsage(self->m_totalUsage + *chunk->usage);
            }
        }
    }
    if (failure) {
        output.finish(failure);
    } else {
        bool appended = false;
        if (!collectedToolCalls.isEmpty()) {
            QList<MessageContent> contents;
            if (!accumulated.isEmpty())
                contents.append(MessageContent::text(accumulated));
            self->appendMessage(LLMMessage::assistant(std::move(contents), collectedToolCalls));
            appended = true;
        } else if (!accumulated.isEmpty()) {
            self->appendMessage(LLMMessage::assistant(accumulated));
            appended = true;
        }
        if (appended && finalUsage)
            self->setTotalUsage(self->m_totalUsage + *finalUsage);
        output.finish();
    }
    self->setStreaming(false);
    self->setStreamingText({});
}

void Conversation::cancelStream() {
    if (const auto task = std::exchange(m_streamTask, nullptr))
        task->cancellation.cancel();
    setStreaming(false);
    setStreamingText({});
}

std::optional<LLMMessage> Conversation::lastMessage() const {
    if (m_messages.isEmpty())
        return std::nullopt;
    return m_messages.last();
}

std::optional<LLMMessage> Conversation::lastUserMessage() const {
    const auto found = std::find_if(m_messages.rbegin(), m_messages.rend(), [](const LLMMessage& message) {
        return message.role == MessageRole::user;
    });
    return found == m_messages.rend() ? std::nullopt : std::optional<LLMMessage>(*found);
}

std::optional<LLMMessage> Conversation::lastAssistantMessage() const {
    const auto found = std::find_if(m_messages.rbegin(), m_messages.rend(), [](const LLMMessage& message) {
        return message.role == MessageRole::assistant;
    });
    return found == m_messages.rend() ? std::nullopt : std::optional<LLMMessage>(*found);
}

bool Conversation::hasPendingToolCalls() const {
    const auto assistant = lastAssistantMessage();
    return assistant && assistant->hasToolCalls();
}

std::optional<QList<ToolCall>> Conversation::pendingToolCalls() const {
    const auto assistant = lastAssistantMessage();
    return assistant ? assistant->toolCalls : std::nullopt;
}

ConversationData Conversation::data() const {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {m_id, m_messages, std::nullopt, now, now};
}

} // namespace CommonLLM
