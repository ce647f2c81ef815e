#include <CommonKit/DecodingError.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Models/StreamingAudioFormat.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingASREvent.h>
#include <TessimarCore/Services/Streaming/StreamingASRFinalWait.h>
#include <TessimarCore/Services/Streaming/StreamingASRRaceTaskSet.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Streaming/StreamingServerMessage.h>
#include <TessimarCore/Services/Streaming/StreamingTranscriptionResult.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace TessimarCore;

Q_DECLARE_METATYPE(TessimarCore::StreamingASREvent)

namespace {

QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// The values the streaming client and its caller share, and the small pure functions over them.
class tst_StreamingValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void logDescriptionsCarryNoText_data() {
        QTest::addColumn<StreamingASREvent>("event");
        QTest::addColumn<QString>("description");
        StreamingTranscriptionResult result;
        result.text = QStringLiteral("héllo");
        result.executionMode = StreamingTranscriptionResult::ExecutionMode::earlyRaw;
        StreamingRefineResult refined;
        refined.refinedText = QStringLiteral("ab👍🏽");
        refined.requestId = QStringLiteral("r");
        QTest::newRow("ready") << StreamingASREvent::sessionReady(QStringLiteral("s"), std::nullopt)
                               << ".sessionReady(hasSessionId:true, hasModel:false)";
        QTest::newRow("ready without id") << StreamingASREvent::sessionReady(QString(), QStringLiteral("m"))
                                          << ".sessionReady(hasSessionId:false, hasModel:true)";
        QTest::newRow("partial") << StreamingASREvent::partial(QStringLiteral("hello"))
                                 << ".partial(chars:5)";
        QTest::newRow("final") << StreamingASREvent::final(QStringLiteral("你好")) << ".final(chars:2)";
        QTest::newRow("completed") << StreamingASREvent::transcriptionCompleted(result)
                                   << ".transcriptionCompleted(chars:5, mode:early_raw)";
        QTest::newRow("refined") << StreamingASREvent::refineCompleted(refined)
                                 << ".refineCompleted(chars:3, hasModel:false, hasRequestId:true)";
        QTest::newRow("error") << StreamingASREvent::error(QStringLiteral("x"), QStringLiteral("abc"))
                               << ".error(code:x, messageChars:3)";
        QTest::newRow("finished") << StreamingASREvent::finished() << ".finished";
    }
    void logDescriptionsCarryNoText() {
        QFETCH(StreamingASREvent, event);
        QFETCH(QString, description);
        QCOMPARE(event.privacySafeLogDescription(), description);
    }

    void errorIdentifiers_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("connection failed") << 0 << "connectionFailed";
        QTest::newRow("server error") << 1 << "serverError(rate_limited)";
        QTest::newRow("not configured") << 2 << "notConfigured";
        QTest::newRow("ready timeout") << 3 << "sessionReadyTimeout";
        QTest::newRow("pre-commit timeout") << 4 << "preCommitFinalTimeout";
        QTest::newRow("final timeout") << 5 << "finalResultTimeout";
        QTest::newRow("disconnect") << 6 << "unexpectedDisconnect";
    }
    void errorIdentifiers() {
        QFETCH(int, kind);
        QFETCH(QString, identifier);
        const StreamingASRError errors[] = {
            StreamingASRError::connectionFailed(QStringLiteral("any text")),
            StreamingASRError::serverError(QStringLiteral("rate_limited"), QStringLiteral("Rate limited")),
            StreamingASRError::notConfigured(),
            StreamingASRError::sessionReadyTimeout(),
            StreamingASRError::preCommitFinalTimeout(),
            StreamingASRError::finalResultTimeout(),
            StreamingASRError::unexpectedDisconnect(),
        };
        QCOMPARE(StreamingASRClient::errorIdentifier(errors[kind]), identifier);
    }

    void transportCodesMapToTheirErrors_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("disconnect") << "ws_disconnect"
                                    << "unexpectedDisconnect";
        QTest::newRow("send failed") << "ws_send_failed"
                                     << "unexpectedDisconnect";
        QTest::newRow("ping timeout") << "ws_ping_timeout"
                                      << "unexpectedDisconnect";
        QTest::newRow("ready timeout") << "session_ready_timeout"
                                       << "sessionReadyTimeout";
        QTest::newRow("close code") << "handshake_failed"
                                    << "serverError(handshake_failed)";
        QTest::newRow("other letter case") << "WS_Disconnect"
                                           << "serverError(WS_Disconnect)";
    }
    void transportCodesMapToTheirErrors() {
        QFETCH(QString, code);
        QFETCH(QString, identifier);
        QCOMPARE(StreamingASRClient::errorIdentifier(StreamingASRError::fatalStreamingEventError(code, "m")),
                 identifier);
    }

    void audioFormatRawValues() {
        QCOMPARE(StreamingAudioFormat(StreamingAudioFormat::oggOpus).rawValue(), QStringLiteral("ogg_opus"));
        QCOMPARE(StreamingAudioFormat(StreamingAudioFormat::pcm).rawValue(), QStringLiteral("pcm"));
        QVERIFY(StreamingAudioFormat::fromRawValue(QStringLiteral("pcm")) == StreamingAudioFormat::pcm);
        QVERIFY(StreamingAudioFormat::fromRawValue(QStringLiteral("ogg_opus")) ==
                StreamingAudioFormat::oggOpus);
        QVERIFY(!StreamingAudioFormat::fromRawValue(QStringLiteral("ogg")));
        QVERIFY(StreamingAudioFormat(StreamingAudioFormat::oggOpus).requiresOggEncoding());
        QVERIFY(!StreamingAudioFormat(StreamingAudioFormat::pcm).requiresOggEncoding());
    }

    void transcriptionResultDecoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        const QByteArray intent =
            R"("intent":{"kind":"dictation","mode":"direct","language_variant_preferences":{}})";
        const auto with = [&intent](const QByteArray& members) { return "{" + members + "," + intent + "}"; };
        const QByteArray base =
            R"("session_id":"s","result_id":"s","text":"hi","execution_mode":"early_raw")";
        QTest::newRow("complete") << with(base) << true;
        QTest::newRow("blocking refine")
            << with(QByteArray(base).replace("early_raw", "blocking_refine")) << true;
        QTest::newRow("client session id null") << with(base + R"(,"client_session_id":null)") << true;
        QTest::newRow("extra keys ignored") << with(base + R"(,"other":[1,2])") << true;
        QTest::newRow("unknown mode") << with(QByteArray(base).replace("early_raw", "streaming")) << false;
        QTest::newRow("client session id a number") << with(base + R"(,"client_session_id":3)") << false;
        QTest::newRow("text null")
            << with(R"("session_id":"s","result_id":"s","text":null,"execution_mode":"early_raw")") << false;
        QTest::newRow("no result id")
            << with(R"("session_id":"s","text":"hi","execution_mode":"early_raw")") << false;
        QTest::newRow("intent without preferences")
            << QByteArray("{" + base + R"(,"intent":{"kind":"dictation","mode":"direct"}})") << false;
        QTest::newRow("preference not a string")
            << QByteArray("{" + base +
                          R"(,"intent":{"kind":"d","mode":"m","language_variant_preferences":{"zh":1}}})")
            << false;
    }
    void transcriptionResultDecoding() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        bool decoded = true;
        try {
            StreamingTranscriptionResult::fromJson(QJsonDocument::fromJson(json).object());
        } catch (const CommonKit::DecodingError&) {
            decoded = false;
        }
        QCOMPARE(decoded, decodes);
    }

    // Token counts are whole numbers a 64-bit integer holds; anything else reads as absent.
    void refineUsageCounts_data() {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("whole") << QByteArray("42") << std::optional<qint64>(42);
        QTest::newRow("negative") << QByteArray("-7") << std::optional<qint64>(-7);
        QTest::newRow("2^53") << QByteArray("9007199254740992") << std::optional<qint64>(9007199254740992);
        QTest::newRow("fraction") << QByteArray("1.5") << std::optional<qint64>();
        QTest::newRow("text") << QByteArray("\"5\"") << std::optional<qint64>();
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << std::optional<qint64>();
        QTest::newRow("1e19") << QByteArray("1e19") << std::optional<qint64>();
        QTest::newRow("-1e20") << QByteArray("-92233720368547758097") << std::optional<qint64>();
        QTest::newRow("1e308") << QByteArray("1e308") << std::optional<qint64>();
    }
    void refineUsageCounts() {
        QFETCH(QByteArray, count);
        QFETCH(std::optional<qint64>, expected);
        const auto message = StreamingServerMessage::parse(
            "{\"type\":\"refine.completed\",\"refined_text\":\"Hi.\",\"usage\":{\"input_tokens\":" + count +
            "}}");
        QVERIFY(message);
        const StreamingRefineResult result = message->refineResult();
        QCOMPARE(result.refinedText, QStringLiteral("Hi."));
        QVERIFY(result.usage);
        QCOMPARE(result.usage->inputTokens, expected);
        QVERIFY(!result.usage->outputTokens);
    }

    void serverMessagesNeedATypedObject_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("parses");
        QTest::newRow("message") << QByteArray("{\"type\":\"session.finished\"}") << true;
        QTest::newRow("type not text") << QByteArray("{\"type\":1}") << false;
        QTest::newRow("no type") << QByteArray("{\"text\":\"a\"}") << false;
        QTest::newRow("array") << QByteArray("[{\"type\":\"error\"}]") << false;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        QTest::newRow("not JSON") << QByteArray("type=error") << false;
    }
    void serverMessagesNeedATypedObject() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, parses);
        QCOMPARE(StreamingServerMessage::parse(bytes).has_value(), parses);
    }

    void intentsCompareByEveryField() {
        const auto intent = StreamingTranscriptionResult::Intent::fromJson(
            parse(R"({"kind":"dictation","mode":"direct","language_variant_preferences":{"zh":"Hans"}})"));
        auto other = intent;
        QCOMPARE(intent, other);
        other.translationLanguage = QStringLiteral("en");
        QVERIFY(!(intent == other));
        other = intent;
        other.languageVariantPreferences.insert(QStringLiteral("pt"), QStringLiteral("BR"));
        QVERIFY(!(intent == other));
    }

    void refineConfigsTellAbsentFromEmpty() {
        StreamingRefineConfig a{.kind = "dictation", .mode = "direct"};
        StreamingRefineConfig b = a;
        QVERIFY(a == b);
        b.languageVariantPreferences = QMap<QString, QString>();
        QVERIFY(!(a == b));
    }

    void finalWaitTriggers() {
        using Trigger = StreamingASRFinalWait::TimeoutTrigger;
        QVERIFY(Trigger::fromRawValue(QStringLiteral("post_commit_final_timeout")) == Trigger::postCommit);
        QVERIFY(Trigger::fromRawValue(QStringLiteral("pre_commit_timeout")) == Trigger::preCommit);
        QVERIFY(!Trigger::fromRawValue(QStringLiteral("post_commit")));
        const QDateTime anchor = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
        const StreamingASRFinalWait::DeadlineObservation a{anchor, std::nullopt, Trigger::postCommit};
        QVERIFY(a == (StreamingASRFinalWait::DeadlineObservation{anchor, std::nullopt, Trigger::postCommit}));
        QVERIFY(!(a == (StreamingASRFinalWait::DeadlineObservation{anchor, anchor, Trigger::postCommit})));
    }

    // Three racing tasks: the third to end finishes the race; a cancel after the first ends it for the
    // others, and each task is cancelled once.
    void raceSetEndsOnce() {
        {
            StreamingASRRaceTaskSet set(3);
            QVERIFY(!set.markTaskEnded());
            QVERIFY(!set.markTaskEnded());
            QVERIFY(set.markTaskEnded());
            QVERIFY(set.didFinish());
            QVERIFY(!set.markTaskEnded());
        }
        QObject context;
        StreamingASRRaceTaskSet set(3);
        QList<CommonKit::TaskHandle> tasks;
        for (int i = 0; i < 3; ++i) {
            tasks.append(CommonKit::launch(&context,
                                           [](CommonKit::CancellationToken) -> QCoro::Task<> { co_return; }));
            set.append(tasks.last());
        }
        QVERIFY(!set.markTaskEnded());
        set.cancelAll();
        for (const auto& task : tasks)
            QVERIFY(task.isCancelled());
        QVERIFY(!set.markTaskEnded());
        QVERIFY(!set.markTaskEnded());
        QCOMPARE(set.remainingTasks(), 2);
        QVERIFY(set.didFinish());
        // A second cancel finds nothing left to cancel; a task appended later is cancelled by it.
        const auto late =
            CommonKit::launch(&context, [](CommonKit::CancellationToken) -> QCoro::Task<> { co_return; });
        set.cancelAll();
        set.append(late);
        QVERIFY(!late.isCancelled());
        set.cancelAll();
        QVERIFY(late.isCancelled());
        QTest::qWait(0);
    }

    void webSocketAddresses_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("address");
        QTest::newRow("https, version 2, model")
            << "https://speech.example/api/internal/v1"
            << "stream-c" << 2 << "wss://speech.example/api/internal/v1/asr/stream?model=stream-c&v=2";
        QTest::newRow("http, version 1, no model")
            << "http://127.0.0.1:8080/api/internal/v1"
            << "" << 1 << "ws://127.0.0.1:8080/api/internal/v1/asr/stream";
        QTest::newRow("trailing slash") << "https://speech.example/base/"
                                        << "" << 2 << "wss://speech.example/base/asr/stream?v=2";
        QTest::newRow("empty path") << "https://speech.example"
                                    << "" << 1 << "wss://speech.example/asr/stream";
        QTest::newRow("query replaced, fragment kept")
            << "https://speech.example/v1?x=1#part"
            << "m" << 1 << "wss://speech.example/v1/asr/stream?model=m#part";
        // QUrl reads a scheme in any letter case as lower case.
        QTest::newRow("capital scheme") << "HTTPS://speech.example/v1"
                                        << "" << 1 << "wss://speech.example/v1/asr/stream";
        QTest::newRow("other scheme unchanged") << "wss://speech.example/v1"
                                                << "" << 3 << "wss://speech.example/v1/asr/stream?v=3";
    }
    void webSocketAddresses() {
        QFETCH(QString, base);
        QFETCH(QString, model);
        QFETCH(int, version);
        QFETCH(QString, address);
        const auto url = StreamingASRClient::buildWebSocketURL(
            QUrl(base), model.isEmpty() ? std::nullopt : std::optional<QString>(model), version);
        QCOMPARE(url.toString(QUrl::FullyEncoded), address);
    }

    void invalidBaseIsNotConfigured() {
        try {
            StreamingASRClient::buildWebSocketURL(QUrl(QStringLiteral("http://exa mple.com:99999")),
                                                  std::nullopt, 2);
            QFAIL("an invalid address was accepted");
        } catch (const StreamingASRError& error) {
            QCOMPARE(error.kind(), StreamingASRError::Kind::notConfigured);
        }
    }

    void durationsAreWholeMilliseconds() {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(StreamingASRClient::formattedDuration(now.addMSecs(-1500), now), QStringLiteral("1500ms"));
        QCOMPARE(StreamingASRClient::formattedDuration(now.addMSecs(250), now), QStringLiteral("-250ms"));
        QCOMPARE(StreamingASRClient::formattedDuration(std::nullopt, now), QStringLiteral("n/a"));
    }

    void invalidResponseDetailIgnoresCase() {
        QVERIFY(StreamingASRClient::errorIndicatesInvalidResponseDetail("INVALID_RESPONSE_DETAIL", ""));
        QVERIFY(StreamingASRClient::errorIndicatesInvalidResponseDetail("bad_request",
                                                                        "got invalid_response_detail"));
        QVERIFY(!StreamingASRClient::errorIndicatesInvalidResponseDetail("invalid", "response_detail"));
    }
};

ORVO_TEST_MAIN(tst_StreamingValues)
#include "tst_StreamingValues.moc"
