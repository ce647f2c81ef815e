#include <CommonKit/DecodingError.h>
#include <CommonLLM/LLMMessage.h>
#include <CommonLLM/MessageContent.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace CommonLLM;
using CommonAuth::JsonReader;

namespace {

QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

MessageContent readContent(const char* json) {
    return MessageContent::fromJson(JsonReader(object(json)));
}

} // namespace

class tst_Messages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each part written and read back, as a message's content: the same part, the same JSON.
    void contentRoundTrips_data() {
        QTest::addColumn<MessageContent>("content");
        QTest::addColumn<QStringList>("keys");
        const QByteArray bytes("\x00\x01\xfe\xff png", 8);
        const QUrl url(QStringLiteral("https://cdn.example.org/a%20b.wav?x=1"));
        QTest::newRow("text") << MessageContent::text(QStringLiteral("héllo\nwörld"))
                              << QStringList{"text", "type"};
        QTest::newRow("empty text") << MessageContent::text(QString()) << QStringList{"text", "type"};
        QTest::newRow("image data and alt")
            << MessageContent(ImageContent::png(bytes, QStringLiteral("a chart")))
            << QStringList{"altText", "data", "mimeType", "type"};
        QTest::newRow("image both") << MessageContent(
                                           ImageContent{bytes, url, QStringLiteral("image/jpeg"), {}})
                                    << QStringList{"data", "mimeType", "type", "url"};
        QTest::newRow("audio address")
            << MessageContent(AudioContent::fromUrl(url, QStringLiteral("audio/ogg"), 3.25))
            << QStringList{"duration", "mimeType", "type", "url"};
        QTest::newRow("audio transcript")
            << MessageContent(AudioContent{bytes, {}, QStringLiteral("audio/wav"), 0.5, QStringLiteral("hi")})
            << QStringList{"data", "duration", "mimeType", "transcript", "type"};
        QTest::newRow("video thumbnail")
            << MessageContent(VideoContent{bytes, url, QStringLiteral("video/mp4"), 12.0, QByteArray("jpg")})
            << QStringList{"data", "duration", "mimeType", "thumbnailData", "type", "url"};
        QTest::newRow("video address")
            << MessageContent(VideoContent::fromUrl(url, QStringLiteral("video/webm")))
            << QStringList{"mimeType", "type", "url"};
        QTest::newRow("file") << MessageContent(FileContent::pdf(bytes, QStringLiteral("r.pdf")))
                              << QStringList{"data", "fileName", "fileSize", "mimeType", "type"};
        QTest::newRow("file address")
            << MessageContent(FileContent::fromUrl(url, QStringLiteral("text/csv"), QStringLiteral("t.csv")))
            << QStringList{"fileName", "mimeType", "type", "url"};
    }

    void contentRoundTrips() {
        QFETCH(MessageContent, content);
        QFETCH(QStringList, keys);
        const QJsonObject written = content.toJson();
        QCOMPARE(written.keys(), keys);
        QCOMPARE(written.value(QStringLiteral("type")).toString(), content.type().rawValue());
        const MessageContent read = MessageContent::fromJson(JsonReader(written));
        QVERIFY(read == content);
        QCOMPARE(read.toJson(), written);
    }

    void bytesAreStandardBase64() {
        const QJsonObject written =
            MessageContent::image(QByteArray("\xfb\xff\xbf", 3), "image/png").toJson();
        QCOMPARE(written.value(QStringLiteral("data")).toString(), QStringLiteral("+/+/"));
        QCOMPARE(
            MessageContent(FileContent::text(QByteArray("ab"), "a.txt")).toJson().value("data").toString(),
            QStringLiteral("YWI="));
    }

    void unreadableContent_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("text without text") << QByteArray(R"({"type":"text"})");
        QTest::newRow("type in other case") << QByteArray(R"({"type":"Text","text":"a"})");
        QTest::newRow("no type") << QByteArray(R"({"text":"a"})");
        QTest::newRow("unknown type") << QByteArray(R"({"type":"sticker","mimeType":"x"})");
        QTest::newRow("type not a string") << QByteArray(R"({"type":1,"text":"a"})");
        QTest::newRow("image without mime type") << QByteArray(R"({"type":"image"})");
        QTest::newRow("file without name") << QByteArray(R"({"type":"file","mimeType":"x"})");
        QTest::newRow("duration as text") << QByteArray(R"({"type":"audio","mimeType":"x","duration":"3"})");
        QTest::newRow("data not Base64") << QByteArray(R"({"type":"image","mimeType":"x","data":"a*b="})");
        QTest::newRow("data with a line break")
            << QByteArray(R"({"type":"image","mimeType":"x","data":"YW\nI="})");
        QTest::newRow("data badly padded") << QByteArray(R"({"type":"image","mimeType":"x","data":"YWI"})");
        QTest::newRow("url not an address")
            << QByteArray("{\"type\":\"image\",\"mimeType\":\"x\",\"url\":\"http:/"
                          "/[::1\"}");
        QTest::newRow("thumbnail not Base64")
            << QByteArray(R"({"type":"video","mimeType":"x","thumbnailData":"%%"})");
        QTest::newRow("file size fractional")
            << QByteArray(R"({"type":"file","mimeType":"x","fileName":"f","fileSize":2.5})");
    }

    void unreadableContent() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, readContent(json.constData()));
    }

    void readingEdgeCases() {
        const MessageContent image = readContent(R"({"type":"image","mimeType":"image/png","text":"stray"})");
        const auto* imagePart = image.as<ImageContent>();
        QVERIFY(imagePart && !imagePart->data && !imagePart->url && !imagePart->altText);
        QCOMPARE(image.toJson().keys(), (QStringList{"mimeType", "type"}));

        const MessageContent audio =
            readContent(R"({"type":"audio","mimeType":"audio/wav","duration":null})");
        QVERIFY(!audio.as<AudioContent>()->duration);
        QVERIFY(!audio.toJson().contains(QStringLiteral("duration")));
        QCOMPARE(audio.type(), ContentType(ContentType::audio));
        QVERIFY(!audio.textValue());

        // A part read on its own keeps its own kind, whatever "type" says.
        const ImageContent alone =
            ImageContent::fromJson(JsonReader(object(R"({"type":"audio","mimeType":"image/gif"})")));
        QCOMPARE(alone.toJson().value(QStringLiteral("type")).toString(), QStringLiteral("image"));

        // The size is read as stored, never filled in from the data.
        const MessageContent file =
            readContent(R"({"type":"file","mimeType":"x","fileName":"f","data":"YWJj"})");
        QVERIFY(!file.as<FileContent>()->fileSize);
        QCOMPARE(readContent(R"({"type":"file","mimeType":"x","fileName":"f","fileSize":2.0})")
                     .as<FileContent>()
                     ->fileSize,
                 std::optional<qint64>(2));
        QCOMPARE(
            readContent(R"({"type":"file","mimeType":"x","fileName":"f","fileSize":9223372036854775807})")
                .as<FileContent>()
                ->fileSize,
            std::optional<qint64>(std::numeric_limits<qint64>::max()));
    }

    void fileSizes() {
        QCOMPARE(FileContent(QByteArray("abc"), {}, "x", "f").fileSize, std::optional<qint64>(3));
        QCOMPARE(FileContent(QByteArray("abc"), {}, "x", "f", 99).fileSize, std::optional<qint64>(99));
        QVERIFY(!FileContent(std::nullopt, {}, "x", "f").fileSize);
        QCOMPARE(FileContent::text(QByteArray(), "empty.txt").fileSize, std::optional<qint64>(0));
        QCOMPARE(FileContent::json(QByteArray("{}"), "a.json").mimeType, QStringLiteral("application/json"));
        QCOMPARE(MessageContent::file(QByteArray("1234"), "x", "f").as<FileContent>()->fileSize,
                 std::optional<qint64>(4));
    }

    void factories() {
        QCOMPARE(ImageContent::jpeg("b").mimeType, QStringLiteral("image/jpeg"));
        QCOMPARE(AudioContent::mp3("b", 1.0).mimeType, QStringLiteral("audio/mp3"));
        QCOMPARE(AudioContent::wav("b").mimeType, QStringLiteral("audio/wav"));
        QCOMPARE(VideoContent::mp4("b", 2.0).mimeType, QStringLiteral("video/mp4"));
        const auto video = MessageContent::video("b", "video/mp4", 2.0);
        QVERIFY(!video.as<VideoContent>()->url && !video.as<VideoContent>()->thumbnailData);
        const auto byAddress = MessageContent::image(QUrl("https://a.example/i.png"), "image/png");
        QVERIFY(!byAddress.as<ImageContent>()->data);
        QVERIFY(!(ImageContent::png("b", QStringLiteral("one")) ==
                  ImageContent::png("b", QStringLiteral("two"))));
        QVERIFY(!(AudioContent{{}, {}, "x", qQNaN(), {}} == AudioContent{{}, {}, "x", qQNaN(), {}}));
    }

    void combinedTextAndMultimodal() {
        const auto a = MessageContent::text("A");
        const auto b = MessageContent::text("B");
        const auto image = MessageContent::image(QByteArray("i"), "image/png");
        QCOMPARE(MessageContent::combinedText({a, image, b}), QStringLiteral("A\nB"));
        QCOMPARE(MessageContent::combinedText({image}), QString());
        QCOMPARE(MessageContent::combinedText({}), QString());
        QCOMPARE(MessageContent::combinedText({MessageContent::text({}), MessageContent::text({})}),
                 QStringLiteral("\n"));
        QVERIFY(!MessageContent::isMultimodal({}));
        QVERIFY(!MessageContent::isMultimodal({a, b}));
        QVERIFY(MessageContent::isMultimodal({a, b, image}));
    }

    void messageConstructors() {
        const LLMMessage error = LLMMessage::toolError("call-1", {});
        QCOMPARE(error.role, MessageRole(MessageRole::tool));
        QCOMPARE(error.toolCallId, std::optional<QString>("call-1"));
        QCOMPARE(error.textContent(), QStringLiteral("Error: "));
        const LLMMessage first = LLMMessage::user("same");
        const LLMMessage second = LLMMessage::user("same");
        QVERIFY(!(first == second));
        QCOMPARE(first.id.size(), 36);
        QCOMPARE(first.id, first.id.toUpper());
        LLMMessage sameId = LLMMessage::assistant("other");
        sameId.id = first.id;
        QVERIFY(sameId == first);
        QCOMPARE(MessageRole(MessageRole::assistant).displayName(), QStringLiteral("Assistant"));
        QVERIFY(MessageRole(MessageRole::user).isUserInput() &&
                MessageRole(MessageRole::assistant).isAIGenerated());
    }

    void effectiveText() {
        LLMMessage message = LLMMessage::assistant(QString());
        message.audio = AudioResponseData{{}, "AAAA", QStringLiteral("spoken"), {}};
        QCOMPARE(message.effectiveTextContent(), QStringLiteral("spoken"));
        message.audio->transcript.reset();
        QCOMPARE(message.effectiveTextContent(), QString());
        message.contents = {MessageContent::text({}), MessageContent::text({})};
        message.audio->transcript = QStringLiteral("spoken");
        QCOMPARE(message.effectiveTextContent(), QStringLiteral("\n"));
    }

    void annotations() {
        LLMMessage message = LLMMessage::assistant("x");
        QVERIFY(!message.detectedLanguage() && !message.detectedEmotion());
        message.annotations =
            QList<AudioAnnotation>{{"other", QStringLiteral("fr"), {}},
                                   {"audio_info", {}, QStringLiteral("Joyful")},
                                   {"audio_info", QStringLiteral("de"), QStringLiteral("sad")}};
        QVERIFY(!message.detectedLanguage());
        QCOMPARE(message.detectedEmotion(), std::optional<QString>("Joyful"));
        QVERIFY(!message.annotations->at(1).emotionType());
        QCOMPARE(AudioAnnotation({"audio_info", {}, QStringLiteral("happy")}).emotionType(),
                 std::optional(AudioAnnotation::Emotion::happy));
        QCOMPARE(AudioAnnotation::localizedDescription(AudioAnnotation::Emotion::surprised),
                 QStringLiteral("惊讶"));
    }

    void audioResponseData() {
        const QDateTime expiry = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        AudioResponseData audio{QStringLiteral("a1"), QStringLiteral("YWJj"), {}, 1'700'000'000};
        QCOMPARE(audio.audioData(), std::optional<QByteArray>("abc"));
        QVERIFY(!audio.isExpired(expiry));
        QVERIFY(audio.isExpired(expiry.addMSecs(1)));
        audio.expiresAt.reset();
        QVERIFY(!audio.isExpired(expiry.addYears(100)));
        audio.data = QStringLiteral("YW\nJj");
        QVERIFY(!audio.audioData());
        audio.data = QStringLiteral("YWJ");
        QVERIFY(!audio.audioData());
    }

    void messageRoundTrip() {
        LLMMessage message =
            LLMMessage::assistant({MessageContent::text("a"), MessageContent::audio("o", "audio/wav", 1.5)},
                                  QList<ToolCall>{{"c1", "lookup", R"({"q":1})"}});
        message.createdAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
        message.annotations = QList<AudioAnnotation>{{"audio_info", QStringLiteral("en"), {}}};
        message.audio = AudioResponseData{{}, "AAAA", QStringLiteral("t"), 4'102'444'800};
        const QJsonObject written = message.toJson();
        // Seconds since 2001-01-01 UTC.
        QCOMPARE(written.value(QStringLiteral("createdAt")).toDouble(), 721692800.123);
        QCOMPARE(written.value(QStringLiteral("audio")).toObject().value("expires_at").toInteger(),
                 4'102'444'800);
        const LLMMessage read = LLMMessage::fromJson(JsonReader(written));
        QCOMPARE(read.createdAt, message.createdAt);
        QVERIFY(read.contents == message.contents);
        QVERIFY(read.toolCalls == message.toolCalls);
        QVERIFY(read.annotations == message.annotations);
        QVERIFY(read.audio == message.audio);
        QCOMPARE(read.toJson(), written);
    }

    void messageToolCallsPresence() {
        LLMMessage message = LLMMessage::assistant("x");
        QVERIFY(!message.toJson().contains(QStringLiteral("toolCalls")));
        message.toolCalls = QList<ToolCall>();
        QCOMPARE(message.toJson().value(QStringLiteral("toolCalls")).toArray().size(), 0);
        const LLMMessage read = LLMMessage::fromJson(JsonReader(message.toJson()));
        QVERIFY(read.toolCalls && read.toolCalls->isEmpty());
        QVERIFY(!read.hasToolCalls());
    }

    void unreadableMessages_data() {
        QTest::addColumn<QByteArray>("json");
        const QByteArray valid = R"({"id":"m","role":"user","contents":[],"createdAt":0})";
        QTest::newRow("valid") << valid;
        QTest::newRow("unknown role")
            << QByteArray(R"({"id":"m","role":"robot","contents":[],"createdAt":0})");
        QTest::newRow("no contents") << QByteArray(R"({"id":"m","role":"user","createdAt":0})");
        QTest::newRow("null id") << QByteArray(R"({"id":null,"role":"user","contents":[],"createdAt":0})");
        QTest::newRow("unreadable part")
            << QByteArray(R"({"id":"m","role":"user","contents":[{"type":"text"}],"createdAt":0})");
        QTest::newRow("audio without data")
            << QByteArray(R"({"id":"m","role":"user","contents":[],"createdAt":0,"audio":{"id":"a"}})");
        QTest::newRow("annotation without type")
            << QByteArray(R"({"id":"m","role":"user","contents":[],"createdAt":0,"annotations":[{}]})");
    }

    void unreadableMessages() {
        QFETCH(QByteArray, json);
        const auto read = [&] { return LLMMessage::fromJson(JsonReader(object(json.constData()))); };
        if (QByteArray(QTest::currentDataTag()) == "valid") {
            QCOMPARE(read().id, QStringLiteral("m"));
            return;
        }
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, read());
    }
};

ORVO_TEST_MAIN(tst_Messages)
#include "tst_Messages.moc"
