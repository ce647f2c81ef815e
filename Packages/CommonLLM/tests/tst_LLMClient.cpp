#include "LLMTestSupport.h"

#include <CommonKit/CancellationToken.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/StubProvider.h>
#include <TestSupport/TestMain.h>

using namespace CommonLLM;
using TestSupport::await;

namespace {

// A provider of any kind that records what the client asks of it.
class RecordingProvider final : public LLMProvider {
public:
    static std::shared_ptr<RecordingProvider>
    create(ProviderType type, ProviderCapabilities capabilities = ProviderCapabilities::defaults()) {
        return std::shared_ptr<RecordingProvider>(new RecordingProvider(type, capabilities));
    }

    QString name() const override { return QStringLiteral("Recording ") + m_type.rawValue(); }
    ProviderType providerType() const override { return m_type; }
    ProviderCapabilities capabilities() const override { return m_capabilities; }
    void configure(const QUrl& baseURL, const std::optional<QString>& apiKey) override {
        configuredWith = {baseURL, apiKey};
    }
    QCoro::Task<ChatResponse> chat(ChatRequest request, CommonKit::CancellationToken) override {
        requests.append(request);
        co_return ChatResponse{QStringLiteral("r"), reply, std::nullopt, FinishReason::stop};
    }
    ChunkStream stream(ChatRequest request, CommonKit::CancellationToken) override {
        requests.append(request);
        auto stream = std::make_unique<CommonKit::AsyncChannel<StreamChunk>>();
        stream->finish();
        return stream;
    }
    void cancel() override { ++cancelCount; }

    int cancelCount = 0;
    QList<ChatRequest> requests;
    std::optional<std::pair<QUrl, std::optional<QString>>> configuredWith;
    LLMMessage reply = LLMMessage::assistant(QStringLiteral("recorded"));

private:
    RecordingProvider(ProviderType type, ProviderCapabilities capabilities)
        : m_type(type)
        , m_capabilities(capabilities) {}

    ProviderType m_type;
    ProviderCapabilities m_capabilities;
};

QList<MessageRole::Value> rolesOf(const ChatRequest& request) {
    QList<MessageRole::Value> roles;
    for (const auto& message : request.messages)
        roles.append(message.role);
    return roles;
}

} // namespace

class tst_LLMClient : public QObject {
    Q_OBJECT

    LLMClient& client = LLMClient::shared();
    // What the change handlers were told, in order; the handlers stay registered for the whole program.
    QList<std::optional<ProviderType>> changes;

private Q_SLOTS:
    void initTestCase() {
        client.onProviderChange([this](std::optional<ProviderType> type) { changes.append(type); });
    }

    void init() {
        for (const ProviderType type : ProviderType::allCases())
            client.unregister(type);
        changes.clear();
    }

    void activation() {
        const auto direct = RecordingProvider::create(ProviderType::direct);
        client.registerProvider(direct);
        QVERIFY(client.isRegistered(ProviderType::direct));
        QVERIFY(!client.isConfigured());
        QVERIFY(changes.isEmpty());

        client.activate(ProviderType::local);
        QVERIFY(!client.currentProviderType());
        QVERIFY(changes.isEmpty());

        client.activate(ProviderType::direct);
        QCOMPARE(client.currentProviderType(), std::optional<ProviderType>(ProviderType::direct));
        QCOMPARE(client.providerName(), std::optional<QString>("Recording direct"));
        QCOMPARE(direct->cancelCount, 0);

        // Activating the active kind again cancels it and tells every handler again.
        client.activate(ProviderType::direct);
        QCOMPARE(direct->cancelCount, 1);
        QCOMPARE(changes, (QList<std::optional<ProviderType>>{ProviderType::direct, ProviderType::direct}));

        // A newer provider of the active kind waits for the next activation.
        const auto replacement = RecordingProvider::create(ProviderType::direct);
        client.registerProvider(replacement);
        QCOMPARE(await(client.chat({LLMMessage::user("hi")})).message.textContent(),
                 QStringLiteral("recorded"));
        QCOMPARE(direct->requests.size(), 1);
        client.activate(ProviderType::direct);
        QCOMPARE(direct->cancelCount, 2);
        await(client.chat({LLMMessage::user("hi")}));
        QCOMPARE(replacement->requests.size(), 1);
    }

    void removal() {
        const auto local = RecordingProvider::create(ProviderType::local, ProviderCapabilities::local());
        const auto mock = RecordingProvider::create(ProviderType::mock);
        client.registerProvider(local);
        client.registerAndActivate(mock);
        changes.clear();

        client.unregister(ProviderType::local);
        QVERIFY(!client.isRegistered(ProviderType::local));
        QVERIFY(changes.isEmpty());
        QCOMPARE(local->cancelCount, 0);

        client.unregister(ProviderType::mock);
        QCOMPARE(mock->cancelCount, 1);
        QVERIFY(!client.isConfigured() && !client.currentProviderType() && !client.currentCapabilities());
        QCOMPARE(changes, (QList<std::optional<ProviderType>>{std::nullopt}));
        QVERIFY(client.availableProviderTypes().isEmpty());
        client.unregister(ProviderType::mock);
        QCOMPARE(changes.size(), 1);
    }

    void queries() {
        QVERIFY(!await(client.isAvailable(ProviderType::stub)));
        QVERIFY(!client.capabilities(ProviderType::stub));
        client.registerProvider(StubProvider::create());
        QVERIFY(await(client.isAvailable(ProviderType::stub)));
        QCOMPARE(client.capabilities(ProviderType::stub), std::optional(ProviderCapabilities::defaults()));
        QCOMPARE(client.availableProviderTypes(), QList<ProviderType>{ProviderType::stub});
    }

    void configureHandsOverOnlyAddressAndKey() {
        const auto provider = RecordingProvider::create(ProviderType::direct);
        client.configure(provider, LLMProviderConfiguration{QUrl("https://llm.example.org/v1"),
                                                            QStringLiteral("key"),
                                                            2.5,
                                                            {{"X-Extra", "1"}}});
        QCOMPARE(provider->configuredWith->first, QUrl("https://llm.example.org/v1"));
        QCOMPARE(provider->configuredWith->second, std::optional<QString>("key"));
        QCOMPARE(client.currentProviderType(), std::optional<ProviderType>(ProviderType::direct));
    }

    void chatWithoutProvider() {
        const auto failure = failureOf(client.chat({LLMMessage::user("hi")}));
        QCOMPARE(*errorAs<LLMError>(failure), LLMError::providerNotConfigured());
        QCOMPARE(*errorAs<LLMError>(failureOf(client.sendText("hi"))), LLMError::providerNotConfigured());
        QCOMPARE(*errorAs<LLMError>(failureOf(client.send({MessageContent::text("hi")}))),
                 LLMError::providerNotConfigured());
        client.prewarmConnection();
        client.cancel();
    }

    void toolCallingIsChecked() {
        const auto basic = RecordingProvider::create(ProviderType::local, ProviderCapabilities::basic());
        client.registerAndActivate(basic);
        await(client.chat({LLMMessage::user("hi")}, QList<LLMTool>()));
        const LLMTool tool{"t", "d", {"object", {}, std::nullopt}};
        const auto failure = failureOf(client.chat({LLMMessage::user("hi")}, QList<LLMTool>{tool}));
        QCOMPARE(*errorAs<LLMError>(failure), LLMError::capabilityNotSupported(QStringLiteral(
                                                  "Tool calling is not supported by current provider")));
        QCOMPARE(basic->requests.size(), 1);
        QCOMPARE(basic->requests.first().options, ChatOptions::defaults());
    }

    void streamFailures() {
        const Collected none = collect(client.stream({LLMMessage::user("hi")}));
        QVERIFY(none.chunks.isEmpty());
        QCOMPARE(*none.errorAs<LLMError>(), LLMError::providerNotConfigured());

        ProviderCapabilities noStreaming = ProviderCapabilities::defaults();
        noStreaming.supportsStreaming = false;
        client.registerAndActivate(RecordingProvider::create(ProviderType::direct, noStreaming));
        const Collected unsupported = collect(client.stream({LLMMessage::user("hi")}));
        QVERIFY(unsupported.chunks.isEmpty());
        QCOMPARE(*unsupported.errorAs<LLMError>(), LLMError::capabilityNotSupported(QStringLiteral(
                                                       "Streaming is not supported by current provider")));
    }

    void streamsAreAlwaysStreamed() {
        const auto provider = RecordingProvider::create(ProviderType::direct);
        client.registerAndActivate(provider);
        collect(client.stream({LLMMessage::user("hi")}, std::nullopt,
                              ChatOptions::precise().withStreaming(false)));
        collect(client.stream({LLMMessage::user("hi")}));
        QVERIFY(provider->requests.at(0).options.stream);
        QCOMPARE(provider->requests.at(0).options.temperature, std::optional<double>(0.2));
        QCOMPARE(provider->requests.at(1).options, ChatOptions::streaming());
    }

    // The one-shot text chat through the stub: the system prompt first, the reply's text back.
    void oneShotTextChat() {
        const auto stub = StubProvider::create();
        client.registerAndActivate(stub);
        stub->setMockResponse(QStringLiteral("Bonjour"));
        QCOMPARE(await(client.chat(QStringLiteral("Say hello"), QStringLiteral("Answer in French"))),
                 QStringLiteral("Bonjour"));
        QCOMPARE(rolesOf(*stub->lastRequest),
                 (QList<MessageRole::Value>{MessageRole::system, MessageRole::user}));
        QCOMPARE(stub->lastRequest->messages.at(0).textContent(), QStringLiteral("Answer in French"));
        QCOMPARE(stub->lastRequest->messages.at(1).textContent(), QStringLiteral("Say hello"));
        QCOMPARE(stub->lastRequest->options, ChatOptions::defaults());

        await(client.sendText(QStringLiteral("Say hello")));
        QCOMPARE(rolesOf(*stub->lastRequest), QList<MessageRole::Value>{MessageRole::user});
        await(client.chat(QStringLiteral("x"), QString()));
        QCOMPARE(stub->lastRequest->messages.size(), 2);
        QCOMPARE(stub->chatCallCount, 3);
    }

    void oneShotTextFallsBackToTheTranscript() {
        const auto provider = RecordingProvider::create(ProviderType::direct);
        client.registerAndActivate(provider);
        provider->reply = LLMMessage::assistant(QList<MessageContent>(), std::nullopt);
        provider->reply.audio = AudioResponseData{{}, "AAAA", QStringLiteral("heard"), {}};
        QCOMPARE(await(client.sendText("x")), QStringLiteral("heard"));
        provider->reply.audio->transcript.reset();
        QCOMPARE(await(client.sendText("x")), QString());
    }

    void sendCarriesTheParts() {
        const auto stub = StubProvider::create();
        stub->setMockResponse("ok");
        client.registerAndActivate(stub);
        const QList<MessageContent> parts{
            MessageContent::text("transcribe"),
            AudioContent::fromUrl(QUrl("https://cdn.example.org/a.ogg"), "audio/ogg", 2.0)};
        const ChatResponse response =
            await(client.send(parts, std::nullopt, ChatOptions::defaults().omittingModel(true)));
        QCOMPARE(response.textContent(), QStringLiteral("ok"));
        QCOMPARE(stub->lastRequest->messages.size(), 1);
        QVERIFY(stub->lastRequest->messages.first().contents == parts);
        QVERIFY(stub->lastRequest->options.omitModel);
    }

    void freshStub() {
        const auto stub = StubProvider::create();
        const auto failure = failureOf(stub->chat({{LLMMessage::user("a")}, std::nullopt, {}}));
        QCOMPARE(*errorAs<LLMError>(failure),
                 LLMError::invalidRequest(QStringLiteral("No mock response configured")));
        const Collected streamed = collect(stub->stream({{LLMMessage::user("b")}, std::nullopt, {}}));
        QVERIFY(streamed.chunks.isEmpty() && !streamed.error);
        QCOMPARE(stub->chatCallCount, 1);
        QCOMPARE(stub->streamCallCount, 1);
        QCOMPARE(stub->lastRequest->messages.first().textContent(), QStringLiteral("b"));
    }

    void stubErrors() {
        const auto stub = StubProvider::create();
        stub->setMockResponse("never");
        stub->mockError = LLMError::rateLimited(3.0);
        QCOMPARE(*errorAs<LLMError>(failureOf(stub->chat({}))), LLMError::rateLimited(3.0));
        stub->setMockStreamResponse("abc");
        const Collected streamed = collect(stub->stream({}));
        QVERIFY(streamed.chunks.isEmpty());
        QCOMPARE(*streamed.errorAs<LLMError>(), LLMError::rateLimited(3.0));
    }

    void stubUsage() {
        const auto stub = StubProvider::create();
        stub->setMockUsage({1, 2, 3});
        stub->setMockResponse("first");
        QCOMPARE(stub->mockResponse->usage, std::optional(TokenUsage{1, 2, 3}));
        stub->setMockResponse("second");
        QCOMPARE(stub->mockResponse->usage, std::optional(TokenUsage{10, 20, 30}));
        stub->setMockUsage({4, 5, 9});
        stub->reset();
        QVERIFY(!stub->mockResponse && stub->chatCallCount == 0);
        stub->setMockResponse("third");
        QCOMPARE(stub->mockResponse->usage, std::optional(TokenUsage{4, 5, 9}));
        QVERIFY(stub->mockResponse->id != stub->mockResponse->message.id);
    }

    void stubStreamCutsCharacters() {
        const auto stub = StubProvider::create();
        stub->setMockStreamResponse(QStringLiteral("cafe\u0301!"));
        QCOMPARE(stub->mockStreamChunks.size(), 6);
        QCOMPARE(stub->mockStreamChunks.at(3).textContent(),
                 std::optional<QString>(QStringLiteral("e\u0301")));
        QCOMPARE(stub->mockStreamChunks.last().finishReason, std::optional<FinishReason>(FinishReason::stop));
        QSet<QString> ids;
        for (const auto& chunk : stub->mockStreamChunks)
            ids.insert(chunk.id);
        QCOMPARE(ids.size(), 6);
        stub->setMockStreamResponse(QString());
        QCOMPARE(stub->mockStreamChunks.size(), 1);
    }

    void stubToolCalls() {
        const auto stub = StubProvider::create();
        stub->setMockUsage({1, 1, 2});
        stub->setMockToolCallResponse({{"c1", "lookup", "{}"}});
        const ChatResponse response = await(stub->chat({}));
        QVERIFY(response.needsToolExecution());
        QVERIFY(!response.usage);
        QCOMPARE(response.message.textContent(), QString());
        stub->setMockResponse("text");
        QCOMPARE(stub->mockResponse->usage, std::optional(TokenUsage{1, 1, 2}));
    }

    void stubChatCancelledDuringItsDelay() {
        const auto stub = StubProvider::create();
        stub->setMockResponse("late");
        stub->delayMilliseconds = 60'000;
        CommonKit::CancellationSource cancellation;
        auto chat = stub->chat({}, cancellation.token());
        QTimer::singleShot(10, [cancellation] { cancellation.cancel(); });
        QVERIFY(errorAs<CommonKit::CancelledError>(failureOf(std::move(chat))));
    }

    // Dropping the stream stops nothing: the stub's task runs through its chunks and delays.
    void stubStreamRunsOnWhenDropped() {
        auto stub = StubProvider::create();
        stub->setMockStreamResponse("abcd");
        stub->delayMilliseconds = 5;
        auto stream = stub->stream({});
        QVERIFY(await(stream->next()).has_value());
        stream.reset();
        const std::weak_ptr<StubProvider> running = stub;
        stub.reset();
        QVERIFY(!running.expired());
        QTRY_VERIFY(running.expired());
    }
};

ORVO_TEST_MAIN(tst_LLMClient)
#include "tst_LLMClient.moc"
