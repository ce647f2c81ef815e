#pragma once

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <CommonLLM/ChatOptions.h>
#include <CommonLLM/ChatResponse.h>
#include <CommonLLM/ConversationData.h>
#include <CommonLLM/JSONSchemaDefinition.h>
#include <CommonLLM/LLMMessage.h>
#include <CommonLLM/LLMTool.h>
#include <CommonLLM/StreamChunk.h>
#include <CommonLLM/TokenUsage.h>
#include <CommonLLM/ToolResult.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace CommonLLM {

class LLMClient;

// A multi-turn chat with the active provider of a client: the history (the system prompt is sent ahead of
// it, never stored in it), the usage summed over replies, and the live state of a streamed reply. Main
// thread only; always held by std::shared_ptr (a running stream keeps it alive until the stream ends).
//
// Observable through Qt properties: assigning a property notifies only when the value differs (messages
// compare by length and ids); changing `messages` in place (append, remove, clear) always notifies.
class Conversation : public QObject, public std::enable_shared_from_this<Conversation> {
    Q_OBJECT
    Q_PROPERTY(QList<CommonLLM::LLMMessage> messages READ messages WRITE setMessages NOTIFY messagesChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(QString streamingText READ streamingText NOTIFY streamingTextChanged)
    Q_PROPERTY(CommonLLM::TokenUsage totalUsage READ totalUsage NOTIFY totalUsageChanged)

public:
    template <typename T>
    using OutputStream = std::unique_ptr<CommonKit::AsyncChannel<T>>;

    static std::shared_ptr<Conversation> create(QString id, LLMClient& client,
                                                std::optional<QString> systemPrompt = std::nullopt);

    const QString& id() const { return m_id; }
    const QList<LLMMessage>& messages() const { return m_messages; }
    void setMessages(const QList<LLMMessage>& messages);
    bool isStreaming() const { return m_isStreaming; }
    const QString& streamingText() const { return m_streamingText; }
    const TokenUsage& totalUsage() const { return m_totalUsage; }
    const std::optional<QString>& systemPrompt() const { return m_systemPrompt; }

    void setSystemPrompt(const QString& prompt);
    void addUserMessage(const QString& text);
    void addUserMessage(const QList<MessageContent>& contents);
    void addAssistantMessage(const QString& text);
    void addToolResult(const ToolResult& result);
    // Out-of-range positions are ignored.
    void removeMessage(qsizetype at);
    void removeLastMessage();
    // Empties the history (notified even when already empty) and zeroes the usage; a stream runs on.
    void clearHistory();

    // Sends the history; appends the reply and adds its usage. A failure leaves everything unchanged.
    QCoro::Task<LLMMessage> send(std::optional<QList<LLMTool>> tools = std::nullopt,
                                 std::optional<ChatOptions> options = std::nullopt,
                                 CommonKit::CancellationToken token = {});
    // The text of each content delta. The reply is appended when the stream ends (also after
    // cancelStream); abandoning the output does not stop the stream.
    OutputStream<QString> sendStream(std::optional<ChatOptions> options = std::nullopt);
    // Every chunk as received; tool calls are collected into the appended reply.
    OutputStream<StreamChunk> sendStreamFull(std::optional<QList<LLMTool>> tools = std::nullopt,
                                             std::optional<ChatOptions> options = std::nullopt);
    QCoro::Task<LLMMessage> submitToolResult(ToolResult result, CommonKit::CancellationToken token = {});
    QCoro::Task<LLMMessage> submitToolResults(QList<ToolResult> results,
                                              CommonKit::CancellationToken token = {});
    // Stops the latest stream: it ends with what it received so far.
    void cancelStream();

    // The reply parsed as a JSON object (it stays in the history when it is none).
    QCoro::Task<QJsonObject> sendJSON(std::optional<ChatOptions> baseOptions = std::nullopt,
                                      CommonKit::CancellationToken token = {});
    // The reply read into `T` (`static T fromJson(const CommonAuth::JsonReader&)`) under `schema`, or
    // under an open object schema named after `T`.
    template <typename T>
    QCoro::Task<T> sendTyped(std::optional<JSONSchemaDefinition> schema = std::nullopt,
                             std::optional<ChatOptions> baseOptions = std::nullopt,
                             CommonKit::CancellationToken token = {}) {
        const JSONSchemaDefinition definition =
            schema.value_or(JSONSchemaDefinition::from<T>(JSONSchemaDefinition::plainName<T>()));
        const ChatOptions options = baseOptions.value_or(ChatOptions::defaults()).withJSONSchema(definition);
        ChatResponse response;
        response.message = co_await send(std::nullopt, options, token);
        co_return response.decode<T>();
    }

    qsizetype messageCount() const { return m_messages.size(); }
    bool hasMessages() const { return !m_messages.isEmpty(); }
    std::optional<LLMMessage> lastMessage() const;
    std::optional<LLMMessage> lastUserMessage() const;
    std::optional<LLMMessage> lastAssistantMessage() const;
    // Tool calls of the newest assistant message; tool messages after it do not clear them.
    bool hasPendingToolCalls() const;
    std::optional<QList<ToolCall>> pendingToolCalls() const;

    // A snapshot stamped now; the system prompt is not part of it.
    ConversationData data() const;

Q_SIGNALS:
    void messagesChanged();
    void isStreamingChanged();
    void streamingTextChanged();
    void totalUsageChanged();
    void systemPromptChanged();

private:
    struct StreamTask;

    Conversation(QString id, LLMClient& client);

    QList<LLMMessage> buildMessages() const;
    void appendMessage(LLMMessage message);
    void setStreaming(bool streaming);
    void setStreamingText(const QString& text);
    void setTotalUsage(const TokenUsage& usage);
    void setStreamTask(std::shared_ptr<StreamTask> task);

    // Starts the stream task on the next turn; `handle` sees each chunk and says what to emit.
    template <typename T>
    OutputStream<T> startStream(std::optional<QList<LLMTool>> tools, std::optional<ChatOptions> options,
                                bool full);
    template <typename T>
    static QCoro::Task<> runStream(std::shared_ptr<Conversation> self, QList<LLMMessage> history,
                                   std::optional<QList<LLMTool>> tools, std::optional<ChatOptions> options,
                                   typename CommonKit::AsyncChannel<T>::Sender output,
                                   CommonKit::CancellationToken token, bool full);

    const QString m_id;
    QList<LLMMessage> m_messages;
    bool m_isStreaming = false;
    QString m_streamingText;
    TokenUsage m_totalUsage;
    std::optional<QString> m_systemPrompt;
    LLMClient& m_client;
    std::shared_ptr<StreamTask> m_streamTask;
};

} // namespace CommonLLM
