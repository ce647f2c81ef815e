#include "LLMTestSupport.h"

#include <CommonKit/DecodingError.h>
#include <CommonLLM/Conversation.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/MemoryConversationStore.h>
#include <CommonLLM/StubProvider.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>

using namespace CommonLLM;
using TestSupport::await;
using TestSupport::StandInLLMProxy;

namespace {

// A provider whose streams the test feeds chunk by chunk, and whose chats answer from a queue.
class ScriptedProvider final : public LLMProvider {
public:
    static std::shared_ptr<ScriptedProvider>
    create(ProviderCapabilities capabilities = ProviderCapabilities::defaults()) {
        return std::shared_ptr<ScriptedProvider>(new ScriptedProvider(capabilities));
    }

    QString name() const override { return QStringLiteral("Scripted"); }
    ProviderType providerType() const override { return ProviderType::mock; }
    ProviderCapabilities capabilities() const override { return m_capabilities; }
    QCoro::Task<ChatResponse> chat(ChatRequest request, CommonKit::CancellationToken) override {
        requests.append(request);
        if (answers.isEmpty())
            throw LLMError::serverError(500, QStringLiteral("no answer"));
        co_return answers.takeFirst();
    }
    ChunkStream stream(ChatRequest request, CommonKit::CancellationToken) override {
        requests.append(request);
        auto stream = std::make_unique<CommonKit::AsyncChannel<StreamChunk>>();
        senders.append(stream->sender());
        return stream;
    }

    QList<ChatRequest> requests;
    QList<ChatResponse> answers;
    QList<CommonKit::AsyncChannel<StreamChunk>::Sender> senders;

private:
    explicit ScriptedProvider(ProviderCapabilities capabilities)
        : m_capabilities(capabilities) {}
    ProviderCapabilities m_capabilities;
};

ChatResponse answer(const QString& text, std::optional<TokenUsage> usage = std::nullopt) {
    return {LLMMessage::newIdentifier(), LLMMessage::assistant(text), usage, FinishReason::stop};
}

StreamChunk toolCallChunk(const QString& id) {
    return {QStringLiteral("r"), StreamDelta::toolCall({id, QStringLiteral("lookup"), QStringLiteral("{}")}),
            std::nullopt, std::nullopt};
}

// Runs the event loop until the predicate holds.
bool waitUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 10'000);
}

struct Weather {
    QString city;
    static Weather fromJson(const CommonAuth::JsonReader& reader) {
        return {reader.requiredString(QStringLiteral("city"))};
    }
};

} // namespace

class tst_Conversation : public QObject {
    Q_OBJECT

    LLMClient& client = LLMClient::shared();
    std::shared_ptr<ScriptedProvider> provider;

    template <typename T>
    static std::pair<QList<T>, std::exception_ptr>
    drained(std::unique_ptr<CommonKit::AsyncChannel<T>> output) {
        return await(drain(*output));
    }

private Q_SLOTS:
    void init() {
        for (const ProviderType type : ProviderType::allCases())
            client.unregister(type);
        provider = ScriptedProvider::create();
        client.registerAndActivate(provider);
    }

    void notifyRules() {
        const auto conversation = client.createConversation();
        QSignalSpy messages(conversation.get(), &Conversation::messagesChanged);
        QSignalSpy prompt(conversation.get(), &Conversation::systemPromptChanged);
        QSignalSpy usage(conversation.get(), &Conversation::totalUsageChanged);

        conversation->setSystemPrompt(QStringLiteral("Be brief"));
        conversation->setSystemPrompt(QStringLiteral("Be brief"));
        QCOMPARE(prompt.count(), 1);

        conversation->clearHistory();
        QCOMPARE(messages.count(), 1);
        QCOMPARE(usage.count(), 0);

        conversation->addUserMessage(QStringLiteral("one"));
        conversation->addAssistantMessage(QStringLiteral("two"));
        QCOMPARE(messages.count(), 3);
        conversation->removeMessage(-1);
        conversation->removeMessage(2);
        QCOMPARE(messages.count(), 3);

        // Assignment compares ids: the same messages with other contents are no change.
        QList<LLMMessage> same = conversation->messages();
        same[0].contents = {MessageContent::text(QStringLiteral("edited"))};
        conversation->setMessages(same);
        QCOMPARE(messages.count(), 3);
        QCOMPARE(conversation->messages().first().textContent(), QStringLiteral("one"));
        conversation->setMessages({same.first()});
        QCOMPARE(messages.count(), 4);
        QCOMPARE(conversation->property("messages").value<QList<LLMMessage>>().size(), 1);

        conversation->removeLastMessage();
        conversation->removeLastMessage();
        QCOMPARE(messages.count(), 5);
        QCOMPARE(conversation->systemPrompt(), std::optional<QString>(QStringLiteral("Be brief")));
    }

    void sendBuildsTheHistory() {
        const auto conversation = client.createConversation(QString());
        QCOMPARE(conversation->id().size(), 36);
        conversation->addUserMessage(QStringLiteral("hello"));
        provider->answers = {answer("hi", TokenUsage{10, 5, 15}), answer("again", TokenUsage{3, 2, 99})};
        const LLMMessage reply = await(conversation->send());
        QCOMPARE(reply.textContent(), QStringLiteral("hi"));
        const ChatRequest sent = provider->requests.first();
        QCOMPARE(sent.messages.size(), 2);
        QCOMPARE(sent.messages.first().role, MessageRole(MessageRole::system));
        QCOMPARE(sent.messages.first().textContent(), QString());
        QCOMPARE(conversation->messageCount(), 2);
        QCOMPARE(conversation->lastMessage()->textContent(), QStringLiteral("hi"));

        await(conversation->send(QList<LLMTool>()));
        QCOMPARE(conversation->totalUsage(), (TokenUsage{13, 7, 20}));

        // A failed send changes nothing.
        QVERIFY(errorAs<LLMError>(failureOf(conversation->send())));
        QCOMPARE(conversation->messageCount(), 3);
        QCOMPARE(conversation->totalUsage(), (TokenUsage{13, 7, 20}));
    }

    void withoutAPromptOnlyTheHistoryIsSent() {
        const auto conversation = client.createConversation();
        conversation->addUserMessage(QStringLiteral("hello"));
        provider->answers = {answer("hi")};
        await(conversation->send());
        QCOMPARE(provider->requests.first().messages.size(), 1);
    }

    void toolRoundTrip() {
        const auto conversation = client.createConversation();
        ChatResponse calling = answer(QString());
        calling.message.toolCalls = QList<ToolCall>{{"c1", "lookup", R"({"q":"x"})"}};
        provider->answers = {calling, answer("done")};
        conversation->addUserMessage(QStringLiteral("look it up"));
        await(conversation->send());
        QVERIFY(conversation->hasPendingToolCalls());
        conversation->addToolResult({"c1", "found", false});
        QVERIFY(conversation->hasPendingToolCalls());
        conversation->removeLastMessage();
        await(conversation->submitToolResult({"c1", "found", false}));
        QVERIFY(!conversation->hasPendingToolCalls());
        const ChatRequest followUp = provider->requests.last();
        QVERIFY(!followUp.tools);
        QCOMPARE(followUp.messages.last().toolCallId, std::optional<QString>("c1"));
        QCOMPARE(followUp.options, ChatOptions::defaults());
    }

    void sendJSON() {
        const auto conversation = client.createConversation();
        provider->answers = {answer(R"([1,2])")};
        try {
            await(conversation->sendJSON());
            QFAIL("an array was taken as an object");
        } catch (const LLMError& error) {
            QCOMPARE(error.message(), QStringLiteral("Response is not valid JSON: [1,2]"));
        }
        QCOMPARE(conversation->lastMessage()->textContent(), QStringLiteral("[1,2]"));
        QVERIFY(provider->requests.last().options.responseFormat == ResponseFormat::jsonObject());

        ChatResponse spoken = answer(QString());
        spoken.message.contents.clear();
        spoken.message.audio = AudioResponseData{{}, "AAAA", QStringLiteral(R"({"city":"Oslo"})"), {}};
        provider->answers = {spoken, spoken};
        QCOMPARE(await(conversation->sendJSON()).value("city").toString(), QStringLiteral("Oslo"));
        QCOMPARE(await(conversation->sendTyped<Weather>()).city, QStringLiteral("Oslo"));
        const auto format = provider->requests.last().options.responseFormat;
        QCOMPARE(format->definition()->name, QStringLiteral("Weather"));
    }

    void streamWithoutProvider() {
        client.unregister(ProviderType::mock);
        const auto conversation = client.createConversation();
        QSignalSpy streaming(conversation.get(), &Conversation::isStreamingChanged);
        const auto [pieces, error] = drained(conversation->sendStream());
        QVERIFY(pieces.isEmpty());
        QCOMPARE(*errorAs<LLMError>(error), LLMError::providerNotConfigured());
        QCOMPARE(streaming.count(), 2);
        QVERIFY(!conversation->isStreaming());
    }

    void toolCallDeltasOnly() {
        const auto conversation = client.createConversation();
        auto plain = conversation->sendStream();
        QVERIFY(waitUntil([&] { return provider->senders.size() == 1; }));
        provider->senders[0].send(toolCallChunk("a"));
        provider->senders[0].finish();
        const auto [pieces, error] = await(drain(*plain));
        QVERIFY(pieces.isEmpty() && !error);
        QCOMPARE(conversation->messageCount(), 0);

        auto full = conversation->sendStreamFull();
        QVERIFY(waitUntil([&] { return provider->senders.size() == 2; }));
        provider->senders[1].send(toolCallChunk("a"));
        provider->senders[1].send(toolCallChunk("b"));
        provider->senders[1].send(StreamChunk::finished("r", FinishReason::toolCalls, TokenUsage{4, 1, 5}));
        provider->senders[1].finish();
        const auto [chunks, fullError] = await(drain(*full));
        QCOMPARE(chunks.size(), 3);
        QVERIFY(!fullError);
        QCOMPARE(conversation->messageCount(), 1);
        QVERIFY(conversation->lastMessage()->contents.isEmpty());
        QCOMPARE(conversation->lastMessage()->toolCalls->size(), 2);
        QCOMPARE(conversation->totalUsage(), (TokenUsage{4, 1, 5}));
    }

    void emptyDeltasAddNothing() {
        const auto conversation = client.createConversation();
        auto full = conversation->sendStreamFull();
        QVERIFY(waitUntil([&] { return provider->senders.size() == 1; }));
        provider->senders[0].send(StreamChunk::finished("r", FinishReason::stop, TokenUsage{9, 9, 18}));
        provider->senders[0].finish();
        await(drain(*full));
        QCOMPARE(conversation->messageCount(), 0);
        QCOMPARE(conversation->totalUsage(), TokenUsage::zero());
    }

    void usageOfAFailedStream_data() {
        QTest::addColumn<bool>("full");
        QTest::addColumn<TokenUsage>("usage");
        QTest::newRow("text pieces") << false << TokenUsage{2, 3, 5};
        QTest::newRow("chunks") << true << TokenUsage::zero();
    }

    void usageOfAFailedStream() {
        QFETCH(bool, full);
        QFETCH(TokenUsage, usage);
        const auto conversation = client.createConversation();
        conversation->addUserMessage(QStringLiteral("go"));
        QSignalSpy text(conversation.get(), &Conversation::streamingTextChanged);
        std::exception_ptr error;
        const auto feed = [&] {
            QVERIFY(waitUntil([&] { return provider->senders.size() == 1; }));
            auto& sender = provider->senders[0];
            sender.send(StreamChunk::text("Hel", "r"));
            sender.send(StreamChunk::text("lo", "r"));
            sender.send(
                StreamChunk{"r", StreamDelta::content(QString()), FinishReason::stop, TokenUsage{2, 3, 5}});
            sender.finish(std::make_exception_ptr(LLMError::networkError(QStringLiteral("dropped"))));
        };
        if (full) {
            auto output = conversation->sendStreamFull();
            feed();
            std::tie(std::ignore, error) = await(drain(*output));
        } else {
            auto output = conversation->sendStream();
            feed();
            QList<QString> pieces;
            std::tie(pieces, error) = await(drain(*output));
            QCOMPARE(pieces, (QList<QString>{"Hel", "lo", ""}));
        }
        QCOMPARE(errorAs<LLMError>(error)->message(), QStringLiteral("dropped"));
        QCOMPARE(conversation->messageCount(), 1);
        QCOMPARE(conversation->totalUsage(), usage);
        QVERIFY(!conversation->isStreaming());
        QCOMPARE(conversation->streamingText(), QString());
        QVERIFY(text.count() >= 3);
    }

    // Through the proxy provider: the stand-in sends two pieces and stalls; the cancelled conversation keeps
    // them as its reply, and the request is aborted.
    void cancelledMidStreamKeepsThePartialText() {
        ProxyHarness harness;
        harness.useAccelerated = false;
        client.registerAndActivate(harness.makeProvider());
        harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(),
                               StandInLLMProxy::eventStream({StandInLLMProxy::contentEvent("Partial"),
                                                             StandInLLMProxy::contentEvent(" answer")},
                                                            std::chrono::milliseconds(0),
                                                            TestSupport::StandInReply::StreamEnd::stall));
        QSignalSpy closed(&harness.normal, &TestSupport::StandInBackEnd::connectionClosed);
        const auto conversation = client.createConversation();
        conversation->addUserMessage(QStringLiteral("tell me"));
        auto output = conversation->sendStream();
        QVERIFY(waitUntil([&] { return conversation->streamingText() == QStringLiteral("Partial answer"); }));
        QVERIFY(conversation->isStreaming());

        conversation->cancelStream();
        QVERIFY(!conversation->isStreaming());
        QCOMPARE(conversation->streamingText(), QString());
        const auto [pieces, error] = await(drain(*output));
        QCOMPARE(pieces, (QList<QString>{"Partial", " answer"}));
        QVERIFY(!error);
        QCOMPARE(conversation->messageCount(), 2);
        QCOMPARE(conversation->lastAssistantMessage()->textContent(), QStringLiteral("Partial answer"));
        QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), 10'000);
        client.unregister(ProviderType::proxy);
    }

    void memoryStore() {
        MemoryConversationStore store;
        const auto a = client.createConversation(QStringLiteral("prompt"));
        const auto b = client.createConversation();
        a->addUserMessage(QStringLiteral("first"));
        await(store.save(*a));
        a->addUserMessage(QStringLiteral("second"));
        const QDateTime firstSave = await(store.load(a->id()))->updatedAt;
        QVERIFY(waitUntil([&] { return QDateTime::currentDateTimeUtc() > firstSave; }));
        await(store.save(*a));
        QCOMPARE(store.count(), 1);
        const ConversationData saved = *await(store.load(a->id()));
        QCOMPARE(saved.messages.size(), 2);
        QVERIFY(!saved.systemPrompt);
        QCOMPARE(saved.createdAt, saved.updatedAt);

        QVERIFY(waitUntil([&] { return QDateTime::currentDateTimeUtc() > saved.updatedAt; }));
        await(store.save(*b));
        QCOMPARE(await(store.listAll()).first().id, b->id());
        QVERIFY(waitUntil(
            [&] { return QDateTime::currentDateTimeUtc() > await(store.load(b->id()))->updatedAt; }));
        await(store.save(*a));
        QCOMPARE(await(store.listAll()).first().id, a->id());

        QVERIFY(!await(store.load(QStringLiteral("never"))) && !store.exists(QStringLiteral("never")));
        await(store.remove(QStringLiteral("never")));
        QCOMPARE(store.count(), 2);
        await(store.clear());
        QVERIFY(store.isEmpty() && await(store.listAll()).isEmpty());
    }

    void storedRecordJson() {
        const auto conversation = client.createConversation();
        conversation->addUserMessage(QStringLiteral("kept"));
        ConversationData record = conversation->data();
        record.systemPrompt = QStringLiteral("p");
        const ConversationData read = ConversationData::fromJson(CommonAuth::JsonReader(record.toJson()));
        QCOMPARE(read.systemPrompt, record.systemPrompt);
        QCOMPARE(read.messages.first().textContent(), QStringLiteral("kept"));
        QCOMPARE(read.updatedAt, record.updatedAt);

        QJsonObject withoutPrompt = record.toJson();
        withoutPrompt.remove(QStringLiteral("systemPrompt"));
        QVERIFY(!ConversationData::fromJson(CommonAuth::JsonReader(withoutPrompt)).systemPrompt);
        QJsonObject withoutUpdate = record.toJson();
        withoutUpdate.remove(QStringLiteral("updatedAt"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 ConversationData::fromJson(CommonAuth::JsonReader(withoutUpdate)));
    }
};

ORVO_TEST_MAIN(tst_Conversation)
#include "tst_Conversation.moc"
