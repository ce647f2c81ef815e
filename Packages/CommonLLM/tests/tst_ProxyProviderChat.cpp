#include "LLMTestSupport.h"

#include <CommonAuth/HTTPRequest.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/ProxyProvider.h>
#include <TestSupport/TestMain.h>

#include <QTcpServer>

#include <functional>

using namespace CommonLLM;
using TestSupport::await;
using TestSupport::StandInLLMProxy;
using TestSupport::StandInReply;

namespace {

using ReplyMaker = std::function<StandInReply()>;

const QString cdn = QStringLiteral("https:/") + QStringLiteral("/cdn.example.org");

// JSON text with "$cdn" standing for the media host.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QString::fromUtf8(text).replace(QStringLiteral("$cdn"), cdn).toUtf8())
        .object();
}

ChatRequest request(QList<LLMMessage> messages, ChatOptions options = ChatOptions::defaults(),
                    std::optional<QList<LLMTool>> tools = std::nullopt) {
    return {std::move(messages), std::move(tools), std::move(options)};
}

LLMMessage message(MessageRole role, QList<MessageContent> contents) {
    return LLMMessage::make(role, std::move(contents));
}

QUrl media(const QString& path) {
    return QUrl(cdn + path);
}

// A port on which nothing listens.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class tst_ProxyProviderChat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each request's body as the stand-in received it, on the accelerated and on the normal base.
    void requestBody_data() {
        QTest::addColumn<ChatRequest>("chat");
        QTest::addColumn<QString>("preferredModel");
        QTest::addColumn<QStringList>("fallbackModels");
        QTest::addColumn<QJsonObject>("body");

        const auto hi = LLMMessage::user("hi");
        const QByteArray png("\x89PNG", 4);
        QTest::newRow("named model") << request({hi}, ChatOptions::defaults().withModel("m-1")) << "pref"
                                     << QStringList()
                                     << json(
                                            R"({"model":"m-1","messages":[{"role":"user","content":"hi"}]})");
        QTest::newRow("preferred model")
            << request({hi}) << "pref" << QStringList()
            << json(R"({"model":"pref","messages":[{"role":"user","content":"hi"}]})");
        QTest::newRow("auto model") << request({hi}) << "" << QStringList()
                                    << json(
                                           R"({"model":"auto","messages":[{"role":"user","content":"hi"}]})");
        QTest::newRow("omitted model")
            << request({hi}, ChatOptions::defaults().withModel("m-1").omittingModel(true).withModel("m-2"))
            << "pref" << QStringList() << json(R"({"messages":[{"role":"user","content":"hi"}]})");
        QTest::newRow("no messages") << request({}) << "" << QStringList()
                                     << json(R"({"model":"auto","messages":[]})");
        QTest::newRow("system content array")
            << request({message(MessageRole::system,
                                {MessageContent::text("rules"), MessageContent::image(png, "image/png")}),
                        message(MessageRole::system, {})})
            << "" << QStringList()
            << json(
                   R"({"model":"auto","messages":[{"role":"system","content":[{"text":"rules"},{"text":"[Non-text content]"}]},)"
                   R"({"role":"system","content":[]}]})");
        QTest::newRow("texts as one string")
            << request({message(MessageRole::user, {MessageContent::text("a"), MessageContent::text("b")}),
                        message(MessageRole::assistant, {})})
            << "" << QStringList()
            << json(
                   R"({"model":"auto","messages":[{"role":"user","content":"a\nb"},{"role":"assistant","content":""}]})");
        QTest::newRow("texts against typed parts")
            << request({message(MessageRole::user, {MessageContent::text("a"), MessageContent::text("b"),
                                                    MessageContent::audio("wav!", "audio/wav", 1.0)})})
            << "" << QStringList()
            << json(
                   R"({"model":"auto","messages":[{"role":"user","content":[{"type":"text","text":"a"},)"
                   R"({"type":"text","text":"b"},{"type":"input_audio","input_audio":{"data":"d2F2IQ==","format":"wav"}}]}]})");
        QTest::newRow("images by data address and by address")
            << request({message(MessageRole::user,
                                {MessageContent::image(png, "image/png"),
                                 ImageContent{png, media("/both.png"), "image/png", QStringLiteral("alt")},
                                 MessageContent::image(media("/a%20b.jpg"), "image/jpeg"),
                                 ImageContent{std::nullopt, std::nullopt, "image/gif", std::nullopt}})})
            << "" << QStringList()
            << json(R"({"model":"auto","messages":[{"role":"user","content":[)"
                    R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}},)"
                    R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}},)"
                    R"({"type":"image_url","image_url":{"url":"$cdn/a%20b.jpg"}},)"
                    R"({"type":"text","text":"[Image]"}]}]})");
        QTest::newRow("audio by data, by address, neither; video and file")
            << request(
                   {message(MessageRole::user, {MessageContent::audio("ogg", "audio/ogg;codecs=opus", 2.0),
                                                AudioContent::fromUrl(media("/r.ogg"), "audio/ogg", 4.0),
                                                AudioContent{std::nullopt, std::nullopt, "audio/wav",
                                                             std::nullopt, QStringLiteral("t")},
                                                MessageContent::video("vid", "video/mp4"),
                                                MessageContent::file("pdf", "application/pdf", "a.pdf")})})
            << "" << QStringList()
            << json(
                   R"({"model":"auto","messages":[{"role":"user","content":[)"
                   R"({"type":"input_audio","input_audio":{"data":"b2dn","format":"ogg;codecs=opus"}},)"
                   R"({"type":"input_audio","input_audio":{"data":"$cdn/r.ogg"}},)"
                   R"({"type":"input_audio","input_audio":{}},)"
                   R"({"type":"text","text":"[Unsupported content]"},{"type":"text","text":"[Unsupported content]"}]}]})");
        LLMMessage noCalls = LLMMessage::assistant("plain");
        noCalls.toolCalls = QList<ToolCall>();
        QTest::newRow("tool calls and results")
            << request({LLMMessage::assistant("", {{"c1", "lookup", "{}"}}), noCalls,
                        LLMMessage::tool("c1", "found")})
            << "" << QStringList()
            << json(
                   R"({"model":"auto","messages":[{"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function",)"
                   R"("function":{"name":"lookup","arguments":"{}"}}]},{"role":"assistant","content":"plain"},)"
                   R"({"role":"tool","content":"found","tool_call_id":"c1"}]})");
        ParameterProperty unit = ParameterProperty::enumeration({"c", "f"}, QStringLiteral("Unit"));
        unit.defaultValue = QStringLiteral("c");
        const LLMTool weather{"weather",
                              "",
                              {"object",
                               {{"unit", unit},
                                {"days", ParameterProperty::stringArray()},
                                {"flags", {"string", {}, QStringList(), {}, {}}}},
                               std::nullopt}};
        QTest::newRow("tools with required []")
            << request({hi}, ChatOptions::defaults(), QList<LLMTool>{weather}) << "" << QStringList()
            << json(
                   R"({"model":"auto","messages":[{"role":"user","content":"hi"}],"tools":[{"type":"function","function":)"
                   R"({"name":"weather","description":"","parameters":{"type":"object","properties":{)"
                   R"("unit":{"type":"string","description":"Unit","enum":["c","f"]},"days":{"type":"array"},)"
                   R"("flags":{"type":"string","enum":[]}},"required":[]}}}]})");
        QTest::newRow("empty tool list")
            << request({hi}, ChatOptions::defaults(), QList<LLMTool>()) << "" << QStringList()
            << json(R"({"model":"auto","messages":[{"role":"user","content":"hi"}]})");
        QTest::newRow("absent against false")
            << request({hi}, ChatOptions::coding().withThinking(false)) << "" << QStringList()
            << json(
                   R"({"model":"auto","messages":[{"role":"user","content":"hi"}],"temperature":0,"enable_thinking":false})");
        ChatOptions every = ChatOptions::defaults()
                                .withTemperature(0.7)
                                .withMaxTokens(256)
                                .withSearch(true)
                                .withSearchOptions({})
                                .withThinkingBudget(1024)
                                .withReasoningEffort(ReasoningEffort::medium)
                                .withMaxCompletionTokens(300)
                                .withMetadata({})
                                .withModalities({})
                                .withAudioConfig({"alloy", "wav"})
                                .withASROptions(std::nullopt, std::nullopt)
                                .withJSONResponse();
        every.topP = 0.9;
        every.stopSequences = QStringList{"END"};
        every.frequencyPenalty = 0.5;
        every.presencePenalty = 0.5;
        every.reportAudioDuration = true;
        QTest::newRow("every option")
            << request({hi}, every) << "" << QStringList{"fast", "cheap"}
            << json(
                   R"({"model":"auto","messages":[{"role":"user","content":"hi"}],"temperature":0.7,"max_tokens":256,)"
                   R"("top_p":0.9,"response_format":{"type":"json_object"},"enable_search":true,"search_options":{},)"
                   R"("thinking_budget":1024,"reasoning_effort":"medium","max_completion_tokens":300,"metadata":{},)"
                   R"("modalities":[],"audio":{"voice":"alloy","format":"wav"},"extra_body":{"asr_options":{}},)"
                   R"("fallback_models":["fast","cheap"]})");
        QTest::newRow("response detail")
            << request({message(MessageRole::user, {AudioContent::fromUrl(media("/r.ogg"), "audio/ogg")})},
                       ChatOptions::defaults().omittingModel(true))
            << "" << QStringList()
            << json(
                   R"({"messages":[{"role":"user","content":[{"type":"input_audio","input_audio":{"data":"$cdn/r.ogg"}}]}],)"
                   R"("response_detail":"minimal"})");
    }

    void requestBody() {
        QFETCH(ChatRequest, chat);
        QFETCH(QString, preferredModel);
        QFETCH(QStringList, fallbackModels);
        QFETCH(QJsonObject, body);
        for (const bool accelerated : {true, false}) {
            ProxyHarness harness;
            harness.useAccelerated = accelerated;
            auto config = harness.configuration();
            if (!preferredModel.isEmpty())
                config.preferredModel = preferredModel;
            config.fallbackModels = fallbackModels;
            const auto provider = ProxyProvider::create(config);
            QCOMPARE(provider->buildRequestBody(chat, std::nullopt).contains("response_detail"), false);
            QCOMPARE(provider->buildRequestBody(chat, CommonAuth::BackendResponseDetail::diagnostic)
                         .value("response_detail"),
                     QJsonValue("diagnostic"));
            await(provider->chat(chat));
            auto& backEnd = accelerated ? harness.accelerated : harness.normal;
            const auto received = backEnd.requests(StandInLLMProxy::chatRoute());
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().jsonBody(), body);
            QCOMPARE(received.first().header("Content-Type"), QByteArray("application/json"));
        }
    }

    void answers_data() {
        QTest::addColumn<ReplyMaker>("reply");
        QTest::addColumn<QString>("outcome");

        const auto body = [](const char* text) {
            return [json = json(text)] { return StandInReply::json(200, json); };
        };
        QTest::newRow("text form first")
            << ReplyMaker(body(R"({"text":"plain","choices":[{"message":{"content":"other"}}]})"))
            << "text=plain finish=stop usage=none tools=none id=generated";
        QTest::newRow("empty text form") << ReplyMaker(body(R"({"text":"","id":"t1"})"))
                                         << "text= parts=1 finish=stop usage=none tools=none id=t1";
        QTest::newRow("completion")
            << ReplyMaker(
                   body(R"({"id":"r1","choices":[{"message":{"content":"hi"},"finish_reason":"length"}],)"
                        R"("usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":99}})"))
            << "text=hi finish=length usage=3/4/7 tools=none id=r1";
        QTest::newRow("usage counts must be whole")
            << ReplyMaker(body(
                   R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":3.5,"completion_tokens":4}})"))
            << "text=a finish=stop usage=none tools=none id=generated";
        QTest::newRow("unknown finish, no content")
            << ReplyMaker(body(R"({"choices":[{"message":{"content":null},"finish_reason":"thinking"}]})"))
            << "text= parts=0 finish=stop usage=none tools=none id=generated";
        QTest::newRow("empty content") << ReplyMaker(body(R"({"choices":[{"message":{"content":""}}]})"))
                                       << "text= parts=0 finish=stop usage=none tools=none id=generated";
        QTest::newRow("tool calls")
            << ReplyMaker(body(
                   R"({"choices":[{"message":{"tool_calls":[{"id":"c1","function":{"name":"f","arguments":"{}"}},)"
                   R"({"id":"c2","function":{"name":"g"}},{"id":"c3","type":"other","function":{"name":"h","arguments":"[]"}}]},)"
                   R"("finish_reason":"tool_calls"}]})"))
            << "text= parts=0 finish=tool_calls usage=none tools=c1,c3 id=generated";
        QTest::newRow("no qualifying tool call")
            << ReplyMaker(body(R"({"choices":[{"message":{"content":"x","tool_calls":[{"id":"c2"}]}}]})"))
            << "text=x finish=stop usage=none tools=none id=generated";
        QTest::newRow("annotations and audio")
            << ReplyMaker(body(
                   R"({"choices":[{"message":{"content":"x","annotations":[{"type":"audio_info","language":"de",)"
                   R"("emotion":"happy"},{"language":"fr"}],"audio":{"id":"a1","data":"AAAA","transcript":"t",)"
                   R"("expires_at":1700000000}}}]})"))
            << "text=x finish=stop usage=none tools=none id=generated annotations=1 language=de "
               "audio=a1/t/1700000000";
        QTest::newRow("audio without data")
            << ReplyMaker(
                   body(R"({"choices":[{"message":{"content":"x","audio":{"id":"a1"},"annotations":[]}}]})"))
            << "text=x finish=stop usage=none tools=none id=generated annotations=0";
        QTest::newRow("empty choices") << ReplyMaker(body(R"({"choices":[]})"))
                                       << "error=Failed to decode response: Failed to parse response";
        QTest::newRow("choice without message")
            << ReplyMaker(body(R"({"choices":[{"finish_reason":"stop"}]})"))
            << "error=Failed to decode response: Failed to parse response";
        QTest::newRow("top-level array") << ReplyMaker([] { return StandInReply::json(200, QJsonArray{1}); })
                                         << "error=Failed to decode response: Failed to parse response";
        QTest::newRow("not JSON") << ReplyMaker([] { return StandInReply::garbageBody(200); })
                                  << "error=The chat answer is not valid JSON";
        QTest::newRow("401") << ReplyMaker([] {
            return StandInReply::serviceError(401, "expired", "Token expired");
        }) << "error=Server error (401): Unauthorized - check your proxy API key";
        QTest::newRow("418 empty") << ReplyMaker([] { return StandInReply::empty(418); })
                                   << "error=Server error (418): ";
        QTest::newRow("429") << ReplyMaker([] {
            return StandInReply::serviceError(429, "slow", "Slow down");
        }) << "error=Rate limited. Please try again later.";
        QTest::newRow("503 not UTF-8") << ReplyMaker([] { return StandInReply::bytes(503, "busy \xff\xfe"); })
                                       << "error=Server error (503): Server error";
        QTest::newRow("404 not UTF-8") << ReplyMaker([] { return StandInReply::bytes(404, "\xc3"); })
                                       << "error=Server error (404): Unknown error";
        QTest::newRow("400 envelope") << ReplyMaker([] {
            return StandInReply::bytes(400, R"({"error":{"message":"bad"}})", "application/json");
        }) << R"(error=Server error (400): {"error":{"message":"bad"}})";
    }

    void answers() {
        QFETCH(ReplyMaker, reply);
        QFETCH(QString, outcome);
        ProxyHarness harness;
        harness.useAccelerated = false;
        harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(), reply());
        const auto provider = harness.makeProvider();
        QString described;
        try {
            const ChatResponse response = await(provider->chat(request({LLMMessage::user("hi")})));
            const LLMMessage& message = response.message;
            QStringList parts{"text=" + message.textContent()};
            if (message.textContent().isEmpty())
                parts.append(QStringLiteral("parts=%1").arg(message.contents.size()));
            parts.append("finish=" + response.finishReason.rawValue());
            parts.append("usage=" + (response.usage ? QStringLiteral("%1/%2/%3")
                                                          .arg(response.usage->promptTokens)
                                                          .arg(response.usage->completionTokens)
                                                          .arg(response.usage->totalTokens)
                                                    : QStringLiteral("none")));
            QStringList calls;
            for (const auto& call : message.toolCalls.value_or(QList<ToolCall>()))
                calls.append(call.id);
            parts.append("tools=" + (message.toolCalls ? calls.join(',') : QStringLiteral("none")));
            parts.append("id=" + (response.id.size() == 36 && response.id == response.id.toUpper()
                                      ? QStringLiteral("generated")
                                      : response.id));
            if (message.annotations)
                parts.append(QStringLiteral("annotations=%1").arg(message.annotations->size()));
            if (message.detectedLanguage())
                parts.append("language=" + *message.detectedLanguage());
            if (message.audio)
                parts.append(QStringLiteral("audio=%1/%2/%3")
                                 .arg(*message.audio->id, *message.audio->transcript)
                                 .arg(*message.audio->expiresAt));
            described = parts.join(' ');
        } catch (const std::exception& error) {
            described = "error=" + CommonKit::describeError(error);
        }
        if (outcome.startsWith(QStringLiteral("error=The chat answer")))
            QVERIFY2(described.startsWith(outcome), qPrintable(described));
        else
            QCOMPARE(described, outcome);
        QCOMPARE(harness.chatRequests(harness.normal), 1);
    }

    // A refused credential is told apart from a failing service: a retry cannot help, a sign-in can.
    void refusedCredentialIsUnauthorized() {
        ProxyHarness harness;
        harness.useAccelerated = false;
        harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(),
                               StandInReply::serviceError(401, "expired", "Token expired"));
        const auto provider = harness.makeProvider();
        std::exception_ptr error;
        try {
            await(provider->chat(request({LLMMessage::user("hi")})));
        } catch (...) {
            error = std::current_exception();
        }
        const auto refused = errorAs<LLMError>(error);
        QVERIFY(refused);
        QCOMPARE(refused->kind(), LLMError::Kind::unauthorized);
        QCOMPARE(refused->statusCode(), 401);
        QVERIFY(!refused->isRetryable());
        QCOMPARE(harness.chatRequests(harness.normal), 1);
    }

    void responseDetailNegotiation() {
        ProxyHarness harness;
        harness.useAccelerated = false;
        const auto provider = harness.makeProvider();
        const ChatRequest audio =
            request({message(MessageRole::user, {AudioContent::fromUrl(media("/r.ogg"), "audio/ogg")})},
                    ChatOptions::defaults().omittingModel(true));
        harness.normal.enqueue(
            "POST", StandInLLMProxy::chatRoute(),
            StandInReply::serviceError(400, "bad_request", "Unsupported: INVALID_Response_Detail"));
        const ChatResponse answered = await(provider->chat(audio));
        QCOMPARE(answered.textContent(), QStringLiteral("Hello from the proxy"));

        const auto probes = harness.normal.requests(StandInLLMProxy::capabilitiesRoute());
        QCOMPARE(probes.size(), 1);
        QCOMPARE(probes.first().bearerToken(), QByteArray("proxy-token"));
        const auto sent = harness.normal.requests(StandInLLMProxy::chatRoute());
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).jsonBody().value("response_detail").toString(), QStringLiteral("minimal"));
        QVERIFY(!sent.at(1).jsonBody().contains("response_detail"));
        // The rejection is remembered for the capabilities address, without another probe.
        QVERIFY(!await(harness.resolver.supportsMinimalResponseDetail(
            CommonAuth::appendingPath(harness.normal.baseUrl(), StandInLLMProxy::capabilitiesRoute()),
            QStringLiteral("proxy-token"))));
        QCOMPARE(harness.normal.requestCount(StandInLLMProxy::capabilitiesRoute()), 1);
        QCOMPARE(harness.tokenCalls, 1);

        // Marked unsupported: the same rejection now is the chat's own error, with no resend.
        harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(),
                               StandInReply::serviceError(400, "bad_request", "invalid_response_detail"));
        const auto failure = failureOf(provider->chat(audio));
        QCOMPARE(errorAs<LLMError>(failure)->statusCode(), 400);
        QCOMPARE(harness.chatRequests(harness.normal), 3);
    }

    void responseDetailOnlyForAudioWithoutModel_data() {
        QTest::addColumn<ChatRequest>("chat");
        const LLMMessage audio = message(MessageRole::user, {MessageContent::audio("a", "audio/wav")});
        QTest::newRow("named model") << request({audio});
        QTest::newRow("marked for streaming")
            << request({audio}, ChatOptions::streaming().omittingModel(true));
        QTest::newRow("no audio") << request({LLMMessage::user("text")},
                                             ChatOptions::defaults().omittingModel(true));
    }

    void responseDetailOnlyForAudioWithoutModel() {
        QFETCH(ChatRequest, chat);
        ProxyHarness harness;
        harness.useAccelerated = false;
        await(harness.makeProvider()->chat(chat));
        QCOMPARE(harness.normal.requestCount(StandInLLMProxy::capabilitiesRoute()), 0);
        QVERIFY(!harness.normal.requests(StandInLLMProxy::chatRoute())
                     .first()
                     .jsonBody()
                     .contains("response_detail"));
    }

    void audioDurationHeaderValue_data() {
        QTest::addColumn<QList<std::optional<double>>>("durations");
        QTest::addColumn<QString>("value");
        using Durations = QList<std::optional<double>>;
        QTest::newRow("no audio") << Durations{} << "";
        QTest::newRow("1.5 s") << Durations{1.5} << "1500";
        QTest::newRow("3.2 s") << Durations{3.2} << "3200";
        QTest::newRow("first without duration") << Durations{std::nullopt, 2.0} << "2000";
        QTest::newRow("half rounds away from zero") << Durations{0.0625} << "63";
        QTest::newRow("rounds to zero, passed over") << Durations{0.0004, 0.25} << "250";
        QTest::newRow("negative passed over") << Durations{-1.0} << "";
        QTest::newRow("not finite passed over") << Durations{qQNaN(), qInf(), 1.0} << "1000";
        QTest::newRow("beyond 64 bits passed over") << Durations{1e300} << "";
    }

    void audioDurationHeaderValue() {
        QFETCH(QList<std::optional<double>>, durations);
        QFETCH(QString, value);
        QList<MessageContent> parts{MessageContent::text("transcribe")};
        for (const auto& duration : durations)
            parts.append(AudioContent{QByteArray("a"), std::nullopt, "audio/wav", duration, std::nullopt});
        // The walk goes on through later messages.
        const ChatRequest chat = request({LLMMessage::system("s"), LLMMessage::user(parts)});
        QCOMPARE(ProxyProvider::audioDurationHeaderValue(chat).value_or(QString()), value);
    }

    void audioDurationHeader() {
        ProxyHarness harness;
        harness.useAccelerated = false;
        const LogCapture capture;
        const auto provider = harness.makeProvider();
        const LLMMessage audio =
            message(MessageRole::user, {AudioContent::fromUrl(media("/r.ogg"), "audio/ogg", 3.2)});
        ChatOptions reporting = ChatOptions::defaults();
        reporting.reportAudioDuration = true;
        await(provider->chat(request({audio}, reporting)));
        await(provider->chat(request({audio})));
        const auto sent = harness.normal.requests(StandInLLMProxy::chatRoute());
        QCOMPARE(sent.at(0).header("x-orvo-audio-duration-ms"), QByteArray("3200"));
        QVERIFY(!sent.at(1).hasHeader("x-orvo-audio-duration-ms"));
        QVERIFY(capture.log->contains("input_audio: sending x-orvo-audio-duration-ms=3200 to 127.0.0.1"));
    }

    void headers() {
        ProxyHarness harness;
        harness.useAccelerated = false;
        auto config = harness.configuration();
        config.organizationId = QString("");
        config.routingStrategy = RoutingStrategy::latency;
        await(ProxyProvider::create(config)->chat(request({LLMMessage::user("hi")})));
        config.tokenProvider = nullptr;
        config.organizationId.reset();
        config.routingStrategy = RoutingStrategy::balanced;
        await(ProxyProvider::create(config)->chat(request({LLMMessage::user("hi")})));
        config.apiKey = QStringLiteral("api-key");
        await(ProxyProvider::create(config)->chat(request({LLMMessage::user("hi")})));

        const auto sent = harness.normal.requests(StandInLLMProxy::chatRoute());
        QCOMPARE(sent.at(0).bearerToken(), QByteArray("proxy-token"));
        QVERIFY(sent.at(0).hasHeader("X-Organization-Id"));
        QCOMPARE(sent.at(0).header("X-Organization-Id"), QByteArray());
        QCOMPARE(sent.at(0).header("X-Routing-Strategy"), QByteArray("latency"));
        QVERIFY(!sent.at(1).hasHeader("Authorization"));
        QVERIFY(!sent.at(1).hasHeader("X-Organization-Id"));
        QCOMPARE(sent.at(1).header("X-Routing-Strategy"), QByteArray("balanced"));
        QCOMPARE(sent.at(2).bearerToken(), QByteArray("api-key"));
    }

    void paths() {
        ProxyHarness harness;
        harness.useAccelerated = false;
        auto config = harness.configuration();
        QUrl slashed = harness.normal.baseUrl();
        slashed.setPath(slashed.path() + QLatin1Char('/'));
        config.proxyURLProvider = [slashed] { return slashed; };
        const auto provider = ProxyProvider::create(config);
        QVERIFY(!await(provider->isAvailable()));
        QCOMPARE(harness.normal.requests().last().path, QStringLiteral("/api/internal/v1//health"));
        await(provider->chat(request({LLMMessage::user("hi")})));
        QCOMPARE(harness.normal.requests().last().path,
                 QStringLiteral("/api/internal/v1/llm-proxy/v1/chat/completions"));
        QCOMPARE(ProxyProvider::healthURL(QUrl("https://llm.example.org/v1"))->toString(),
                 QStringLiteral("https://llm.example.org/v1/health"));
    }

    void availability_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("available");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("503") << 503 << false;
    }

    void availability() {
        QFETCH(int, status);
        QFETCH(bool, available);
        ProxyHarness harness;
        harness.normalProxy.setHealthStatus(status);
        const auto provider = harness.makeProvider();
        QCOMPARE(await(provider->isAvailable()), available);
        const auto checks = harness.normal.requests(StandInLLMProxy::healthRoute());
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().method, QByteArray("GET"));
        QVERIFY(!checks.first().hasHeader("Authorization"));
        QCOMPARE(harness.accelerated.requests().size(), 0);
    }

    void unavailableWithoutAService() {
        ProxyHarness harness;
        auto config = harness.configuration();
        config.proxyURLProvider = [] {
            return QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort()));
        };
        QVERIFY(!await(ProxyProvider::create(config)->isAvailable()));
        config.proxyURLProvider = [] { return QUrl(QStringLiteral("http://[::1")); };
        QVERIFY(!await(ProxyProvider::create(config)->isAvailable()));
    }

    void prewarmAndReconfigure() {
        ProxyHarness harness;
        const LogCapture capture;
        const auto provider = harness.makeProvider();
        provider->prewarmConnection();
        QVERIFY(harness.accelerated.waitForRequests(StandInLLMProxy::healthRoute(), 1));
        QCOMPARE(harness.accelerated.requests().first().method, QByteArray("HEAD"));
        QVERIFY(QTest::qWaitFor([&] { return capture.log->contains("Connection prewarmed to 127.0.0.1"); }));

        TestSupport::StandInBackEnd moved;
        TestSupport::StandInLLMProxy movedProxy(moved);
        provider->configure(moved.baseUrl(), QStringLiteral("new-key"));
        QVERIFY(!provider->configuration().acceleratedProxyURL());
        QVERIFY(provider->configuration().acceleratedFallbackEnabled());
        QVERIFY(await(provider->isAvailable()));
        provider->prewarmConnection();
        QVERIFY(moved.waitForRequests(StandInLLMProxy::healthRoute(), 2));
        QCOMPARE(moved.requests().last().method, QByteArray("HEAD"));
        await(provider->chat(request({LLMMessage::user("hi")})));
        // The token provider stays; the key counts only without it.
        QCOMPARE(moved.requests(StandInLLMProxy::chatRoute()).first().bearerToken(),
                 QByteArray("proxy-token"));
        QCOMPARE(harness.accelerated.requests().size(), 1);
    }

    void prewarmFailureStillLogs() {
        ProxyHarness harness;
        const LogCapture capture;
        auto config = harness.configuration();
        config.acceleratedProxyURLProvider = [] {
            return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()));
        };
        ProxyProvider::create(config)->prewarmConnection();
        QVERIFY(QTest::qWaitFor([&] { return capture.log->contains("Connection prewarmed to 127.0.0.1"); }));
    }

    // What the accelerated base answers, whether the switch allows a second attempt, and what happens.
    void fallback_data() {
        QTest::addColumn<ReplyMaker>("acceleratedReply");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("retried");
        QTest::addColumn<QString>("failure");

        const QList<std::tuple<const char*, ReplyMaker, bool, QString>> cases{
            {"503", [] { return StandInReply::serviceError(503, "busy", "Busy"); }, true,
             "Server error (503)"},
            // Cut after the head: Qt resends a request by itself only when no byte of the answer came.
            {"lost connection", [] { return StandInReply::truncatedBody(200, "{\"choices\""); }, true,
             "URLError -1005"},
            {"transfer time-out", [] { return StandInReply::hold(); }, true, "URLError -1001"},
            {"whole-request limit",
             [] {
                 return StandInReply::trickle(200, QByteArray(400, ' '), 1, std::chrono::milliseconds(10));
             },
             true, "URLError -1001"},
            {"400", [] { return StandInReply::serviceError(400, "bad", "Bad"); }, false,
             "Server error (400)"},
            {"401", [] { return StandInReply::serviceError(401, "auth", "Auth"); }, false,
             "Server error (401)"},
            {"429", [] { return StandInReply::serviceError(429, "slow", "Slow"); }, false, "Rate limited"},
        };
        for (const auto& [name, reply, retriable, failure] : cases) {
            QTest::addRow("%s, switch on", name) << reply << true << retriable << failure;
            QTest::addRow("%s, switch off", name) << reply << false << false << failure;
        }
    }

    void fallback() {
        QFETCH(ReplyMaker, acceleratedReply);
        QFETCH(bool, switchOn);
        QFETCH(bool, retried);
        QFETCH(QString, failure);
        ProxyHarness harness;
        harness.fallbackEnabled = switchOn;
        const LogCapture capture;
        // Short limits only where a row waits for them: the repeat on the normal base runs under the same
        // limits and must not run out on a loaded machine.
        const QByteArray tag(QTest::currentDataTag());
        auto config = harness.configuration();
        if (tag.startsWith("whole-request limit"))
            config.timeout = 2.0;
        ProxyProvider::Limits limits;
        if (tag.startsWith("transfer time-out"))
            limits.requestIdleTimeout = std::chrono::seconds(3);
        const auto provider = ProxyProvider::create(config, nullptr, limits);
        harness.accelerated.enqueue("POST", StandInLLMProxy::chatRoute(), acceleratedReply());

        std::optional<ChatResponse> response;
        std::exception_ptr error;
        try {
            response = await(provider->chat(request({LLMMessage::user("hi")})));
        } catch (...) {
            error = std::current_exception();
        }
        const auto urlError = errorAs<CommonKit::URLError>(error);
        const QString described = !error     ? QStringLiteral("answered")
                                  : urlError ? QStringLiteral("URLError %1").arg(urlError->errorCode())
                                             : CommonKit::describeError(error);
        QCOMPARE(harness.chatRequests(harness.accelerated), 1);
        QVERIFY2(harness.chatRequests(harness.normal) == (retried ? 1 : 0), qPrintable(described));
        QCOMPARE(harness.tokenCalls, retried ? 2 : 1);
        QCOMPARE(capture.log->contains("Accelerated chat failed ("), retried);
        if (retried) {
            QCOMPARE(response->textContent(), QStringLiteral("Hello from the proxy"));
            QVERIFY(capture.log->contains("), retrying on 127.0.0.1"));
            return;
        }
        QVERIFY2(described.startsWith(failure), qPrintable(described));
        // Qt's transfer time-out and our whole-request limit read as a time-out, never as a cancellation.
        if (failure == QStringLiteral("URLError -1001"))
            QCOMPARE(LLMError::from(*urlError), LLMError::timeout());
    }

    void noAcceleratedBaseMeansOneAttempt() {
        ProxyHarness harness;
        harness.useAccelerated = false;
        harness.normal.enqueue("POST", StandInLLMProxy::chatRoute(),
                               StandInReply::serviceError(503, "busy", "Busy"));
        const auto failure = failureOf(harness.makeProvider()->chat(request({LLMMessage::user("hi")})));
        QCOMPARE(errorAs<LLMError>(failure)->statusCode(), 503);
        QCOMPARE(harness.chatRequests(harness.normal), 1);
    }

    void cancelledChatIsNotRetried() {
        ProxyHarness harness;
        const LogCapture capture;
        harness.accelerated.enqueue("POST", StandInLLMProxy::chatRoute(), StandInReply::hold());
        CommonKit::CancellationSource cancellation;
        auto chat = harness.makeProvider()->chat(request({LLMMessage::user("hi")}), cancellation.token());
        QVERIFY(harness.accelerated.waitForRequests(StandInLLMProxy::chatRoute(), 1));
        cancellation.cancel();
        const auto failure = failureOf(std::move(chat));
        QVERIFY(errorAs<CommonKit::URLError>(failure)->isCancelled());
        QCOMPARE(LLMError::from(*errorAs<CommonKit::URLError>(failure)), LLMError::cancelled());
        QCOMPARE(harness.chatRequests(harness.normal), 0);
        QVERIFY(!capture.log->contains("Accelerated chat failed"));
    }

    void shouldFallback() {
        QVERIFY(ProxyProvider::shouldFallback(
            std::make_exception_ptr(CommonKit::URLError(QNetworkReply::HostNotFoundError))));
        QVERIFY(!ProxyProvider::shouldFallback(std::make_exception_ptr(CommonKit::URLError::cancelled())));
        QVERIFY(ProxyProvider::shouldFallback(std::make_exception_ptr(LLMError::serverError(599, {}))));
        QVERIFY(!ProxyProvider::shouldFallback(std::make_exception_ptr(LLMError::serverError(600, {}))));
        QVERIFY(!ProxyProvider::shouldFallback(std::make_exception_ptr(LLMError::networkError("x"))));
        QVERIFY(!ProxyProvider::shouldFallback(std::make_exception_ptr(CommonKit::DecodingError("x"))));
    }
};

ORVO_TEST_MAIN(tst_ProxyProviderChat)
#include "tst_ProxyProviderChat.moc"
