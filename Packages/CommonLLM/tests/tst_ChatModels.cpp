#include "LLMTestSupport.h"

#include <CommonKit/DecodingError.h>
#include <CommonLLM/ChatRequest.h>
#include <CommonLLM/ChatResponse.h>
#include <CommonLLM/LLMTool.h>
#include <CommonLLM/StreamChunk.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>

using namespace CommonLLM;
using CommonAuth::JsonReader;

namespace {

QJsonObject object(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

ChatResponse responseWithText(const QString& text) {
    return {QStringLiteral("r"), LLMMessage::assistant(text), std::nullopt, FinishReason::stop};
}

// A caller's record type, read the way the library reads typed answers.
struct Weather {
    QString city;
    qint64 degrees = 0;
    static Weather fromJson(const JsonReader& reader) {
        return {reader.requiredString(QStringLiteral("city")), reader.requiredInt(QStringLiteral("degrees"))};
    }
};

} // namespace

class tst_ChatModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokenUsage() {
        QCOMPARE(TokenUsage::make(10, 5).totalTokens, 15);
        QCOMPARE(TokenUsage::make(10, 5, 20).totalTokens, 20);
        QCOMPARE(TokenUsage::make(10, 5, 20) + TokenUsage::make(1, 1, 2), (TokenUsage{11, 6, 17}));
        QCOMPARE(TokenUsage::zero() + TokenUsage::make(2, 3, 99), (TokenUsage{2, 3, 5}));
        QCOMPARE(TokenUsage::fromJson(JsonReader(TokenUsage{1, 2, 4}.toJson())), (TokenUsage{1, 2, 4}));
        QVERIFY_THROWS_EXCEPTION(
            CommonKit::DecodingError,
            TokenUsage::fromJson(JsonReader(object(R"({"prompt_tokens":1,"completion_tokens":2})"))));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 TokenUsage::fromJson(JsonReader(object(
                                     R"({"prompt_tokens":1.5,"completion_tokens":2,"total_tokens":3})"))));
        // Counts beyond 64 bits stay at the limit instead of wrapping.
        const qint64 max = std::numeric_limits<qint64>::max();
        QCOMPARE((TokenUsage{max, 0, max} + TokenUsage{1, 0, 1}).promptTokens, max);
    }

    void finishReasons() {
        QCOMPARE(FinishReason(FinishReason::toolCalls).rawValue(), QStringLiteral("tool_calls"));
        QCOMPARE(FinishReason::fromRawValue(QStringLiteral("content_filter")),
                 std::optional<FinishReason>(FinishReason::contentFilter));
        QVERIFY(!FinishReason::fromRawValue(QStringLiteral("Stop")));
        QVERIFY(FinishReason(FinishReason::length).isTruncated());
        QVERIFY(FinishReason(FinishReason::toolCalls).needsContinuation());
    }

    void responseToolExecution() {
        ChatResponse response = responseWithText("x");
        response.finishReason = FinishReason::toolCalls;
        QVERIFY(!response.needsToolExecution());
        response.message.toolCalls = QList<ToolCall>();
        QVERIFY(!response.needsToolExecution());
        response.message.toolCalls = QList<ToolCall>{{"c", "f", "{}"}};
        QVERIFY(response.needsToolExecution());
        response.finishReason = FinishReason::stop;
        QVERIFY(!response.needsToolExecution() && response.hasToolCalls() && response.isComplete());
    }

    void responseJson_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isObject");
        QTest::addColumn<bool>("isArray");
        QTest::newRow("empty object") << "{}" << true << false;
        QTest::newRow("empty array") << "[]" << false << true;
        QTest::newRow("array") << R"([{"a":1}])" << false << true;
        QTest::newRow("bare number") << "42" << false << false;
        QTest::newRow("empty text") << "" << false << false;
        QTest::newRow("code fences") << "```json\n{\"a\":1}\n```" << false << false;
        QTest::newRow("surrounding space") << " \n{\"a\":1} " << true << false;
    }

    void responseJson() {
        QFETCH(QString, text);
        QFETCH(bool, isObject);
        QFETCH(bool, isArray);
        const ChatResponse response = responseWithText(text);
        QCOMPARE(response.jsonObject().has_value(), isObject);
        QCOMPARE(response.jsonArray().has_value(), isArray);
        QCOMPARE(response.isValidJSON(), isObject || isArray);
    }

    void transcriptIsTheTextWithoutTextParts() {
        ChatResponse response = responseWithText("ignored");
        response.message.contents.clear();
        response.message.audio =
            AudioResponseData{{}, "AAAA", QStringLiteral(R"({"city":"Oslo","degrees":3})"), {}};
        QCOMPARE(response.decode<Weather>().city, QStringLiteral("Oslo"));
    }

    void decodeFailureLogsTheCountOnly() {
        const LogCapture capture;
        const ChatResponse response = responseWithText(QStringLiteral("not json: naïve 🙂"));
        try {
            response.decode<Weather>();
            QFAIL("decoding text that is not JSON succeeded");
        } catch (const LLMError& error) {
            QCOMPARE(error.kind(), LLMError::Kind::decodingError);
            QVERIFY(error.message().startsWith(QStringLiteral("Failed to decode JSON: ")));
        }
        QVERIFY(capture.log->contains(QStringLiteral("JSON decode failed error=decoding contentChars=17")));
        QVERIFY(!capture.log->contains(QStringLiteral("naïve")));
        QVERIFY_THROWS_EXCEPTION(LLMError, responseWithText(R"({"city":"Oslo"})").decode<Weather>());
    }

    void streamChunks() {
        const StreamChunk empty = StreamChunk::text(QString(), "id");
        QCOMPARE(empty.textContent(), std::optional<QString>(QString()));
        QVERIFY(!empty.isFinished());
        const StreamChunk finished = StreamChunk::finished("id", FinishReason::length, TokenUsage{1, 2, 3});
        QVERIFY(!finished.textContent() && !finished.toolCall() && finished.isFinished());
        QVERIFY(StreamDelta::empty() == StreamDelta());
        QVERIFY(StreamDelta::toolCall({"a", "b", "c"}) == StreamDelta::toolCall({"a", "b", "c"}));
        QVERIFY(!(StreamDelta::content("a") == StreamDelta::toolCall({"a", "b", "c"})));
    }

    void responseFormats_data() {
        QTest::addColumn<ResponseFormat>("format");
        QTest::addColumn<QByteArray>("json");
        const QJsonObject object{{"type", "object"},
                                 {"properties", QJsonObject{{"a", QJsonObject{{"type", "string"}}}}}};
        QTest::newRow("text") << ResponseFormat::text() << QByteArray(R"({"type":"text"})");
        QTest::newRow("json object") << ResponseFormat::jsonObject()
                                     << QByteArray(R"({"type":"json_object"})");
        QTest::newRow("object, not strict")
            << ResponseFormat::jsonSchema(JSONSchemaDefinition::object("S", {}, {"a"}, false))
            << QByteArray(R"({"type":"json_schema","json_schema":{"name":"S","schema":{"properties":{},)"
                          R"("required":["a"],"type":"object"},"strict":false}})");
        QTest::newRow("object, strict")
            << ResponseFormat::jsonSchema(JSONSchemaDefinition::object("S", {}, {}, true))
            << QByteArray(
                   R"({"type":"json_schema","json_schema":{"name":"S","schema":{"additionalProperties":false,)"
                   R"("properties":{},"required":[],"type":"object"},"strict":true}})");
        QTest::newRow("from a type")
            << ResponseFormat::jsonSchema(JSONSchemaDefinition::from<Weather>("Weather"))
            << QByteArray(
                   R"({"type":"json_schema","json_schema":{"name":"Weather","schema":{"additionalProperties":false,)"
                   R"("properties":{},"required":[],"type":"object"},"strict":true}})");
        QTest::newRow("strict array")
            << ResponseFormat::jsonSchema({"A", QJsonObject{{"type", "array"}}, true})
            << QByteArray(
                   R"({"type":"json_schema","json_schema":{"name":"A","schema":{"type":"array"},"strict":true}})");
        QTest::newRow("strict keeps its own additionalProperties")
            << ResponseFormat::jsonSchema(
                   {"O", QJsonObject{{"type", "object"}, {"additionalProperties", true}}, true})
            << QByteArray(
                   R"({"type":"json_schema","json_schema":{"name":"O","schema":{"additionalProperties":true,)"
                   R"("type":"object"},"strict":true}})");
        QTest::newRow("not strict object")
            << ResponseFormat::jsonSchema({"O", object, false})
            << QByteArray(
                   R"({"type":"json_schema","json_schema":{"name":"O","schema":{"properties":{"a":{"type":"string"}},)"
                   R"("type":"object"},"strict":false}})");
    }

    void responseFormats() {
        QFETCH(ResponseFormat, format);
        QFETCH(QByteArray, json);
        QCOMPARE(format.toJson(), QJsonDocument::fromJson(json).object());
    }

    void schemaEquality() {
        QJsonObject first;
        first.insert("type", "object");
        first.insert("required", QJsonArray{"b"});
        QJsonObject second;
        second.insert("required", QJsonArray{"b"});
        second.insert("type", "object");
        QVERIFY((JSONSchemaDefinition{"n", first, true} == JSONSchemaDefinition{"n", second, true}));
        QVERIFY(!(JSONSchemaDefinition{"n", first, true} == JSONSchemaDefinition{"m", second, true}));
        QVERIFY(!(ResponseFormat::text() == ResponseFormat::jsonObject()));
        QVERIFY(!(ResponseFormat::text() == ResponseFormat::jsonSchema({"n", first, true})));
        QCOMPARE(JSONSchemaDefinition::plainName<Weather>(), QStringLiteral("Weather"));
    }

    void optionPresetsAndBuilders() {
        QCOMPARE(ChatOptions::coding().temperature, std::optional<double>(0.0));
        QVERIFY(!ChatOptions::defaults().temperature);
        QVERIFY(ChatOptions::streaming().stream);
        QVERIFY(ChatOptions::jsonObject().responseFormat == ResponseFormat::jsonObject());

        const ChatOptions named = ChatOptions::defaults().withModel("m");
        const ChatOptions omitted = named.omittingModel(true);
        QVERIFY(!omitted.model && omitted.omitModel);
        const ChatOptions kept = named.omittingModel(false);
        QCOMPARE(kept.model, std::optional<QString>("m"));
        QVERIFY(!kept.omitModel);
        const ChatOptions both = omitted.withModel("n");
        QCOMPARE(both.model, std::optional<QString>("n"));
        QVERIFY(both.omitModel);

        const ChatOptions audio = ChatOptions::defaults().withAudioOutput(AudioOutputConfig::Voice::nova,
                                                                          AudioOutputConfig::Format::pcm16);
        QCOMPARE(audio.audioConfig, std::optional(AudioOutputConfig{"nova", "pcm16"}));
        QCOMPARE(audio.modalities, std::optional(QStringList{"text", "audio"}));
        const ChatOptions config = ChatOptions::defaults().withAudioConfig({"nova", "pcm16"});
        QVERIFY(config.audioConfig && !config.modalities);

        const ChatOptions asr = ChatOptions::defaults().withASROptions(std::nullopt, std::nullopt);
        QVERIFY(asr.asrOptions && asr.asrOptions->toJson().isEmpty());
        QVERIFY(!(ChatOptions::defaults() == ChatOptions::defaults().withThinking(false)));
        QVERIFY(!(ChatOptions::defaults().withTemperature(qQNaN()) ==
                  ChatOptions::defaults().withTemperature(qQNaN())));
    }

    void searchAndSpeechOptions() {
        SearchOptions search;
        QVERIFY(search.toJson().isEmpty());
        search.citationFormat = CitationFormat::refNumber;
        QCOMPARE(search.toJson(), (QJsonObject{{"citation_format", "[ref_<number>]"}}));
        search.searchStrategy = SearchStrategy::agent;
        search.forcedSearch = false;
        QCOMPARE(search.toJson().value("search_strategy").toString(), QStringLiteral("agent"));
        QCOMPARE(search.toJson().value("forced_search"), QJsonValue(false));
        QCOMPARE((ASROptions{"de", true}.toJson()), (QJsonObject{{"language", "de"}, {"enable_itn", true}}));
        QVERIFY(!ReasoningEffort::fromRawValue("extreme"));
        QCOMPARE(AudioOutputConfig::voiceFromRawValue("onyx"), std::optional(AudioOutputConfig::Voice::onyx));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 AudioOutputConfig::fromJson(JsonReader(object(R"({"voice":"nova"})"))));
    }

    void requests() {
        const LLMMessage firstSystem = LLMMessage::system("one");
        const LLMMessage lastUser = LLMMessage::user("two");
        const ChatRequest request{{firstSystem, LLMMessage::system("x"), LLMMessage::user("u"), lastUser,
                                   LLMMessage::assistant("a")},
                                  std::nullopt,
                                  ChatOptions::defaults()};
        QVERIFY(request.systemMessage() == firstSystem);
        QVERIFY(request.lastUserMessage() == lastUser);
        const ChatRequest withTools = request.adding(QList<LLMTool>());
        QVERIFY(withTools.tools && withTools.tools->isEmpty() && !withTools.hasTools());
        QCOMPARE(request.adding(LLMMessage::user("more")).messageCount(), 6);
        QVERIFY(request.with(ChatOptions::streaming()).isStreaming());
    }

    void tools() {
        const ParameterProperty unit = ParameterProperty::enumeration({"c", "f"}, QStringLiteral("Unit"));
        QCOMPARE(unit.toJson(),
                 (QJsonObject{{"type", "string"}, {"enum", QJsonArray{"c", "f"}}, {"description", "Unit"}}));
        QCOMPARE(ParameterProperty::stringArray().toJson(),
                 (QJsonObject{{"type", "array"}, {"items", QJsonObject{{"type", "string"}}}}));
        ToolParameters parameters{"object", {{"unit", unit}}, std::nullopt};
        QVERIFY(!parameters.toJson().contains("required"));
        QVERIFY(!ToolParameters::fromJson(JsonReader(parameters.toJson())).required);
        parameters.required = QStringList();
        QCOMPARE(parameters.toJson().value("required"), QJsonValue(QJsonArray()));
        const LLMTool tool{"weather", "Looks up the weather", parameters};
        QVERIFY(LLMTool::fromJson(JsonReader(tool.toJson())) == tool);
        QVERIFY(!(tool == LLMTool{"weather", "Other", parameters}));
        QCOMPARE(tool.id(), LLMTool({"weather", "Other", parameters}).id());

        const ParameterProperty read = ParameterProperty::fromJson(
            JsonReader(object(R"({"type":"string","enum":["a"],"default":"a","enumValues":["z"]})")));
        QCOMPARE(read.enumValues, std::optional(QStringList{"a"}));
        QCOMPARE(read.defaultValue, std::optional<QString>("a"));
    }

    void toolArguments() {
        QCOMPARE(ToolCall({"c", "f", R"({"city":"Oslo"})"}).parseArguments().keys(), QStringList{"city"});
        try {
            ToolCall({"c", "f", "[1,2]"}).parseArguments();
            QFAIL("an array was taken as an object");
        } catch (const LLMError& error) {
            QCOMPARE(error.message(), QStringLiteral("Failed to parse arguments as JSON object"));
        }
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, ToolCall({"c", "f", ""}).parseArguments());
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 ToolCall({"c", "f", R"({"city":)"}).parseArguments());
        QCOMPARE(ToolCall({"c", "f", R"({"city":"Oslo","degrees":-4})"}).parseArguments<Weather>().degrees,
                 -4);
    }
};

ORVO_TEST_MAIN(tst_ChatModels)
#include "tst_ChatModels.moc"
