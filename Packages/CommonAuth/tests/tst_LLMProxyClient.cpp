#include "AuthHarness.h"
#include "ServiceFixtures.h"

#include <CommonAuth/LLMProxyClient.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

using namespace CommonAuth;
using CommonKit::URLError;
using TestSupport::StandInBackEnd;
using TestSupport::StandInReply;
using namespace std::chrono_literals;

namespace {

const QString chatRoute = QStringLiteral("llm-proxy/v1/chat/completions");
const QString modelsRoute = QStringLiteral("llm-proxy/v1/models");

QJsonObject chatReply() {
    return {
        {"id", "c1"},
        {"object", "chat.completion"},
        {"created", 5},
        {"model", "m"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", QJsonObject{{"role", "assistant"}}}}}}};
}

// Reads a stream to its end: the bytes, and the error that ended it.
struct Drained {
    QByteArray bytes;
    int elements = 0;
    std::exception_ptr error;
};

QCoro::Task<Drained> drain(std::unique_ptr<LLMProxyClient::ByteStream> stream) {
    Drained drained;
    try {
        while (auto element = co_await stream->next()) {
            drained.bytes += *element;
            ++drained.elements;
        }
    } catch (...) {
        drained.error = std::current_exception();
    }
    co_return drained;
}

} // namespace

// The LLM proxy's chat endpoint, plain and streamed, and the model list.
class tst_LLMProxyClient : public QObject {
    Q_OBJECT

    std::unique_ptr<AuthHarness> auth;
    std::shared_ptr<LogWatch> log;
    StandInBackEnd proxy;
    CountingTokens tokens;

    std::unique_ptr<LLMProxyClient> makeClient() {
        auto client = std::make_unique<LLMProxyClient>(*auth->client, auth->network);
        client->configure(proxy.baseUrl());
        client->configure(tokens.provider());
        return client;
    }

private Q_SLOTS:
    void initTestCase() {
        log = LogWatch::install();
        auth = std::make_unique<AuthHarness>(QStringLiteral("llm-proxy"),
                                             AuthClient::AuthenticationPolicy::anonymousAllowed);
    }

    void init() { proxy.clearRequests(); }

    void cleanupTestCase() { QCOMPARE(log->linesHolding({tokens.token}), QStringList()); }

    void aPlainChatSendsTheRequestAsSet() {
        proxy.enqueue("POST", chatRoute, StandInReply::json(200, chatReply()));
        auto client = makeClient();
        auto request = ChatCompletionsRequest::fromPrompt("m", "hi", QString(), true);
        const auto response = TestSupport::await(client->chatCompletions(request));
        QCOMPARE(response.id, QStringLiteral("c1"));
        QVERIFY(!response.choices.first().message.content);
        const auto sent = proxy.requests(chatRoute).first();
        QCOMPARE(sent.jsonBody().value("stream"), QJsonValue(true));
        QCOMPARE(sent.jsonBody().value("messages").toArray().size(), 2);
        QCOMPARE(sent.jsonBody().value("messages").toArray().first().toObject(),
                 QJsonObject({{"role", "system"}, {"content", ""}}));
        QVERIFY(!sent.hasHeader("Accept"));
    }

    void plainReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<LLMProxyError::Kind>("kind");
        QTest::addColumn<QString>("message");
        using K = LLMProxyError::Kind;
        QTest::newRow("200 empty") << 200 << QByteArray() << K::networkError << QString();
        QTest::newRow("200 event stream")
            << 200 << QByteArray("data: {}\n\n") << K::networkError << QString();
        QTest::newRow("429 envelope")
            << 429 << QByteArray(R"({"error":{"code":"r","type":"t","message":"Slow"}})") << K::rateLimited
            << "Slow";
        QTest::newRow("429 empty") << 429 << QByteArray() << K::rateLimited << "Rate limited";
        QTest::newRow("500 empty") << 500 << QByteArray() << K::serverError << "Unknown error";
        QTest::newRow("404 envelope")
            << 404 << QByteArray(R"({"error":{"code":"n","type":"t","message":"Gone"}})") << K::serverError
            << "Gone";
        QTest::newRow("401") << 401 << QByteArray() << K::unauthorized << QString();
    }

    void plainReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(LLMProxyError::Kind, kind);
        QFETCH(QString, message);
        proxy.enqueue("POST", chatRoute, StandInReply::bytes(status, body, "application/json"));
        auto client = makeClient();
        try {
            TestSupport::await(client->chatCompletions(ChatCompletionsRequest::fromPrompt("m", "hi")));
            QFAIL("should fail");
        } catch (const LLMProxyError& error) {
            QCOMPARE(error.kind(), kind);
            if (!message.isEmpty())
                QCOMPARE(error.message(), message);
        }
        QCOMPARE(proxy.requestCount(chatRoute), 1);
    }

    void modelList() {
        proxy.enqueue(
            "GET", modelsRoute,
            StandInReply::json(
                200, QJsonObject{{"object", "list"},
                                 {"data", QJsonArray{QJsonObject{{"id", "a"}, {"object", "model"}}}}}));
        auto client = makeClient();
        const auto models = TestSupport::await(client->listModels());
        QCOMPARE(models.data.size(), 1);
        QVERIFY(!models.data.first().created);
        QCOMPARE(proxy.requests(modelsRoute).first().header("Authorization"),
                 QByteArray("Bearer ").append(tokens.token.toUtf8()));
    }

    void aStreamYieldsOneByteElements() {
        proxy.enqueue("POST", chatRoute, StandInReply::trickle(200, "0123456789", 3, 10ms));
        auto client = makeClient();
        auto request = ChatCompletionsRequest::fromPrompt("m", "hi");
        auto stream = TestSupport::await(client->streamChatCompletions(request));
        const auto drained = TestSupport::await(drain(std::move(stream)));
        QVERIFY(!drained.error);
        QCOMPARE(drained.bytes, QByteArray("0123456789"));
        QCOMPARE(drained.elements, 10);
        const auto sent = proxy.requests(chatRoute).first();
        QCOMPARE(sent.jsonBody().value("stream"), QJsonValue(true));
        QCOMPARE(sent.header("Accept"), QByteArray("text/event-stream"));
    }

    void streamFailures_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("503") << "503" << QByteArray();
        QTest::newRow("429") << "429" << QByteArray();
        QTest::newRow("cut after bytes") << "cut" << QByteArray("abcdef");
    }

    void streamFailures() {
        QFETCH(QString, how);
        QFETCH(QByteArray, before);
        if (how == "503")
            proxy.enqueue("POST", chatRoute, StandInReply::serviceError(503, "x", "busy"));
        else if (how == "429")
            proxy.enqueue("POST", chatRoute, StandInReply::serviceError(429, "x", "slow"));
        else
            proxy.enqueue("POST", chatRoute,
                          StandInReply::trickle(200, before, 3, 20ms, StandInReply::StreamEnd::cut));
        auto client = makeClient();
        auto stream =
            TestSupport::await(client->streamChatCompletions(ChatCompletionsRequest::fromPrompt("m", "x")));
        const auto drained = TestSupport::await(drain(std::move(stream)));
        QCOMPARE(drained.bytes, before);
        QVERIFY(drained.error);
        try {
            std::rethrow_exception(drained.error);
        } catch (const LLMProxyError& error) {
            QCOMPARE(error.kind(),
                     how == "503" ? LLMProxyError::Kind::serverError : LLMProxyError::Kind::rateLimited);
            QCOMPARE(error.message(),
                     how == "503" ? QStringLiteral("Unknown error") : QStringLiteral("Rate limited"));
        } catch (const URLError& error) {
            QCOMPARE(how, QStringLiteral("cut"));
            QVERIFY(error.isConnectionLost());
        }
    }

    void aDroppedStreamAbortsItsRequest() {
        // A raw server, so the test sees the client close the connection.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        auto client = makeClient();
        QUrl base = proxy.baseUrl();
        base.setPort(server.serverPort());
        client->configure(base);
        auto stream =
            TestSupport::await(client->streamChatCompletions(ChatCompletionsRequest::fromPrompt("m", "x")));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
        QTcpSocket* socket = server.nextPendingConnection();
        QTRY_VERIFY(socket->bytesAvailable() > 0);
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n");
        socket->flush();
        QTRY_COMPARE(stream->bufferedCount(), std::size_t(3));
        stream.reset();
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 5000);
    }

    void aCancelledStreamEndsWithTheCancellation() {
        proxy.enqueue("POST", chatRoute,
                      StandInReply::streamed(200, {{"ab", 0ms}}, StandInReply::StreamEnd::stall));
        auto client = makeClient();
        CommonKit::CancellationSource cancel;
        auto stream = TestSupport::await(
            client->streamChatCompletions(ChatCompletionsRequest::fromPrompt("m", "x"), cancel.token()));
        QTRY_COMPARE(stream->bufferedCount(), std::size_t(2));
        cancel.cancel();
        const auto drained = TestSupport::await(drain(std::move(stream)));
        QCOMPARE(drained.bytes, QByteArray("ab"));
        try {
            std::rethrow_exception(drained.error);
        } catch (const URLError& error) {
            QVERIFY(error.isCancelled());
        }
    }

    void theTokenFollowsThePolicy() {
        auto client = std::make_unique<LLMProxyClient>(*auth->client, auth->network);
        const QString anonymous = TestSupport::await(client->getAccessToken());
        QCOMPARE(anonymous, TestSupport::await(auth->client->getAnonymousToken()));
        client->configure(tokens.provider());
        QCOMPARE(TestSupport::await(client->getAccessToken()), tokens.token);
    }

    void notConfigured() {
        AuthClient bare(std::make_shared<TokenStorage>(testKeychain("bare")), PowSolver(10), auth->network);
        LLMProxyClient client(bare, auth->network);
        CountingTokens counting;
        client.configure(counting.provider());
        QVERIFY_THROWS_EXCEPTION(LLMProxyError, TestSupport::await(client.listModels()));
        QVERIFY_THROWS_EXCEPTION(LLMProxyError, TestSupport::await(client.chatCompletions(
                                                    ChatCompletionsRequest::fromPrompt("m", "x"))));
        QVERIFY_THROWS_EXCEPTION(LLMProxyError, TestSupport::await(client.streamChatCompletions(
                                                    ChatCompletionsRequest::fromPrompt("m", "x"))));
        QCOMPARE(counting.calls, 0);
    }

    void anyCodable_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("type");
        QTest::newRow("42") << QByteArray("[42]") << int(QMetaType::LongLong);
        QTest::newRow("42.5") << QByteArray("[42.5]") << int(QMetaType::Double);
        QTest::newRow("\"42\"") << QByteArray(R"(["42"])") << int(QMetaType::QString);
        QTest::newRow("true") << QByteArray("[true]") << int(QMetaType::Bool);
        QTest::newRow("null") << QByteArray("[null]") << int(QMetaType::Nullptr);
        QTest::newRow("nested") << QByteArray(R"([{"a":[1,{"b":null}]}])") << int(QMetaType::QVariantMap);
    }

    void anyCodable() {
        QFETCH(QByteArray, json);
        QFETCH(int, type);
        const QJsonValue value = QJsonDocument::fromJson(json).array().first();
        const auto read = AnyCodable::fromJson(value);
        QCOMPARE(read.value().metaType().id(), type);
        QCOMPARE(read.toJson(), value);
    }

    void anyCodableRefusesOtherTypes() {
        ChatCompletionsRequest request = ChatCompletionsRequest::fromPrompt("m", "x");
        request.messages.first().insert("when", AnyCodable(QVariant(QDate(2020, 1, 1))));
        try {
            request.toJson();
            QFAIL("should not encode");
        } catch (const AnyCodable::EncodingError& error) {
            QCOMPARE(error.errorDescription(), QStringLiteral("Cannot encode value of type QDate"));
            QCOMPARE(error.codingPath(), QStringLiteral("messages[0].when"));
        }
    }

    void chatRequests() {
        auto request = ChatCompletionsRequest::fromPrompt("m", "hi");
        QCOMPARE(request.toJson(),
                 QJsonObject({{"model", "m"},
                              {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "hi"}}}},
                              {"stream", false}}));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 decodeJson<ChatCompletionsRequest>(R"({"model":"m","messages":[]})", "r"));
        const auto read = decodeJson<ChatCompletionsRequest>(
            R"({"model":"m","messages":[{"role":"user","n":null}],"stream":true,"temperature":null})", "r");
        QVERIFY(!read.temperature);
        QVERIFY(read.messages.first().value("n").isNull());
        QVERIFY_THROWS_EXCEPTION(
            CommonKit::DecodingError,
            decodeJson<ChatCompletionsResponse>(
                R"({"id":"c","object":"o","created":1,"model":"m","choices":[{"message":{"role":"a"}}]})",
                "r"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, decodeJson<ModelInfo>(R"({"id":"a"})", "r"));
        QCOMPARE(LLMProxyError::serverError(503, "Unknown error").errorDescription(),
                 QStringLiteral("Server error (503): Unknown error"));
    }
};

ORVO_TEST_MAIN(tst_LLMProxyClient)
#include "tst_LLMProxyClient.moc"
