#include "StreamingFixture.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace TessimarCore;
using TestSupport::StandInReply;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;
using namespace std::chrono_literals;

namespace {

class UpdateRefused : public CommonKit::Error {
public:
    QString errorDescription() const override { return QStringLiteral("refused"); }
};

// "bin:" sends the rest as a binary frame.
Action frame(const QByteArray& message) {
    if (message.startsWith("bin:"))
        return Action::sendBinary(message.mid(4));
    return Action::sendText(message);
}

StreamingRefineConfig dictation() {
    StreamingRefineConfig config;
    config.kind = QStringLiteral("dictation");
    config.mode = QStringLiteral("direct");
    config.clientVersion = QStringLiteral("1.0");
    return config;
}

QStringList types(const StandInSpeechService::Connection& connection) {
    QStringList types;
    for (const auto& frame : connection.frames)
        types.append(frame.binary ? QStringLiteral("binary") : frame.type());
    return types;
}

} // namespace

// What each server message does to the event stream and the client's results, and the client's own
// configuration messages of both protocol versions.
class tst_StreamingMessages : public StreamingTestCase {
    Q_OBJECT

private Q_SLOTS:

    void serverMessages_data() {
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("finals");
        const QByteArray ready = R"({"type":"session.ready","session_id":"s"})";
        const QByteArray completed =
            R"({"type":"transcription.completed","session_id":"s","result_id":"s","text":"t","execution_mode":"blocking_refine","intent":{"kind":"dictation","mode":"direct","language_variant_preferences":{}}})";
        QTest::newRow("partials and finals")
            << QList<QByteArray>{ready,
                                 R"({"type":"transcription.partial","text":"a"})",
                                 R"({"type":"transcription.partial"})",
                                 R"({"type":"transcription.final","text":"ab"})",
                                 R"({"type":"transcription.final","text":"c"})",
                                 R"({"type":"transcription.final","text":7})"}
            << QStringList{"ready", "partial", "partial", "final", "final", "final"}
            << QStringList{"ab", "c", ""};
        QTest::newRow("a binary frame reads like text")
            << QList<QByteArray>{"bin:" + ready, R"(bin:{"type":"transcription.final","text":"x"})"}
            << QStringList{"ready", "final"} << QStringList{"x"};
        QTest::newRow("malformed messages are skipped")
            << QList<QByteArray>{"notjson!",        "bin:\xff\xfe\xfd",           "[]", "{}", R"({"type":3})",
                                 R"({"kind":"x"})", R"({"type":"future.thing"})", ready}
            << QStringList{"ready"} << QStringList{};
        QTest::newRow("error without code or message")
            << QList<QByteArray>{R"({"type":"error"})"} << QStringList{"unknown"} << QStringList{};
        QTest::newRow("a whole result once ready")
            << QList<QByteArray>{ready, completed} << QStringList{"ready", "completed"} << QStringList{};
        QTest::newRow("a whole result before ready is dropped")
            << QList<QByteArray>{completed, ready} << QStringList{"ready"} << QStringList{};
        QTest::newRow("a whole result of another result id is dropped")
            << QList<QByteArray>{ready,
                                 QByteArray(completed).replace(R"("result_id":"s")", R"("result_id":"r")")}
            << QStringList{"ready"} << QStringList{};
        QTest::newRow("a whole result of an unknown mode is dropped")
            << QList<QByteArray>{ready, QByteArray(completed).replace("blocking_refine", "streaming")}
            << QStringList{"ready"} << QStringList{};
        QTest::newRow("ready without a session id drops whole results")
            << QList<QByteArray>{R"({"type":"session.ready"})", completed} << QStringList{"ready"}
            << QStringList{};
        QTest::newRow("a refinement")
            << QList<
                   QByteArray>{ready,
                               R"({"type":"refine.completed","refined_text":"R","usage":{"input_tokens":3,"total_tokens":"9"}})"}
            << QStringList{"ready", "refined"} << QStringList{};
    }
    void serverMessages() {
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QStringList, events);
        QFETCH(QStringList, finals);
        StandInSpeechService speech;
        StreamingASRClient client(nullptr);
        EventReader reader = startSession(client, speech.baseUrl());
        QVERIFY(speech.waitForFrames(0, "session.create"));
        for (const QByteArray& message : messages)
            speech.perform(0, frame(message));
        speech.perform(0, Action::send(StandInSpeechService::message("session.finished")));
        speech.perform(0, Action::close(1000));
        QVERIFY(reader.waitForEnd());
        QCOMPARE(reader.names(), events + QStringList{"finished"});
        QCOMPARE(client.completionSnapshot().finalSegments, finals);
        if (QTest::currentDataTag() == QLatin1String("malformed messages are skipped")) {
            QCOMPARE(log->count(QStringLiteral("Failed to parse server message bytes=8")), 1);
            QCOMPARE(log->count(QStringLiteral("Failed to parse server message bytes=2")), 2);
            QCOMPARE(log->count(QStringLiteral("Failed to parse server message")), 5);
        }
        for (const auto& event : reader.events()) {
            if (const auto* error = event.as<StreamingASREvent::Error>())
                QCOMPARE(error->message, QStringLiteral("Unknown error"));
            if (const auto* refined = event.as<StreamingASREvent::RefineCompleted>()) {
                QCOMPARE(refined->result.refinedText, QStringLiteral("R"));
                QCOMPARE(refined->result.usage,
                         std::optional(StreamingRefineResult::Usage{3, std::nullopt, std::nullopt}));
            }
        }
    }

    void protocolOne_data() {
        QTest::addColumn<bool>("createdBeforeStart");
        QTest::newRow("session.created before the start") << true;
        QTest::newRow("session.created after the start") << false;
    }
    // Version 1: the service opens with "session.created" and the client answers once with
    // "session.update" (format and dictionary only); refine updates send nothing there.
    void protocolOne() {
        QFETCH(bool, createdBeforeStart);
        StandInSpeechService speech;
        speech.backEnd().setHandler("GET", "/v1/capabilities", [](const TestSupport::RecordedRequest&) {
            return StandInReply::json(
                200,
                QJsonObject{{"schema", 1}, {"capabilities", QJsonArray{"orvo.response_detail.minimal"}}});
        });
        const Action created = Action::send(StandInSpeechService::message("session.created"));
        if (createdBeforeStart)
            speech.onConnect({created});
        speech.on("session.update", {Action::send(StandInSpeechService::ready("s", true))});
        StreamingASRClient client(std::make_shared<ProbingDetailResolver>());
        TestSupport::await(client.connect(speech.baseUrl(), std::nullopt, 1, std::nullopt, fixedToken()));
        QVERIFY(speech.waitForConnections(1));
        if (createdBeforeStart)
            QVERIFY(QTest::qWaitFor(
                [&] { return log->count("deferring session.update until hotwords ready") == 1; }));
        auto barrier = StreamingConfigUpdateBarrier::make();
        auto chunks = chunkStream();
        StreamingRefineConfig config = dictation();
        config.allowsEarlyRaw = true;
        EventReader reader(
            TestSupport::await(client.startStreaming(QStringList{QStringLiteral("Alpha")}, config,
                                                     QStringList{QStringLiteral("en")}, chunks, barrier)));
        if (!createdBeforeStart)
            speech.perform(0, created);
        QVERIFY(reader.waitForName("ready"));
        speech.perform(0, created);
        QVERIFY(barrier->enqueue([&client, barrier](CommonKit::CancellationToken token) {
            return client.updateRefineConfiguration(std::nullopt, barrier, token);
        }));
        client.updateTranslationLanguage(QStringLiteral("ja"));
        chunks->send(voicedChunk(0));
        chunks->finish();
        QVERIFY(speech.waitForFrames(0, "audio.commit"));
        QTest::qWait(20);
        QCOMPARE(types(speech.connection(0)),
                 (QStringList{"session.update", "binary", "binary", "binary", "audio.commit"}));
        const QJsonObject update = speech.connection(0).frames.first().json();
        QCOMPARE(update.keys(), (QStringList{"audio_format", "corpus", "type"}));
        QCOMPARE(update.value("audio_format").toString(), QStringLiteral("ogg_opus"));
        QCOMPARE(speech.connection(0).upgrade.query.toString(), QString());
        QVERIFY(QTest::qWaitFor([&] {
            return log->count("deferring session.update until hotwords ready") ==
                   (createdBeforeStart ? 2 : 1);
        }));
        QCOMPARE(log->count("Sent session.update (hotwords=1)"), 1);
    }

    // Version 2: complete updates go through the barrier before the commit; translation changes go out
    // on their own; an update that fails keeps the commit from going out.
    void configurationUpdates_data() {
        QTest::addColumn<bool>("updateFails");
        QTest::newRow("updates delivered") << false;
        QTest::newRow("an update fails") << true;
    }
    void configurationUpdates() {
        QFETCH(bool, updateFails);
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s", true))});
        StreamingASRClient client(nullptr);
        TestSupport::await(client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, fixedToken()));
        auto barrier = StreamingConfigUpdateBarrier::make();
        auto chunks = chunkStream();
        EventReader reader(TestSupport::await(
            client.startStreaming(std::nullopt, dictation(), std::nullopt, chunks, barrier)));
        QVERIFY(reader.waitForName("ready"));

        client.updateTranslationLanguage(QStringLiteral("ja"));
        QVERIFY(speech.waitForFrames(0, "config.update", 1));
        client.updateTranslationLanguage(std::nullopt);
        QVERIFY(speech.waitForFrames(0, "config.update", 2));
        auto edited = dictation();
        edited.translationLanguage = QStringLiteral("de");
        QVERIFY(barrier->enqueue([&client, barrier, edited](CommonKit::CancellationToken token) {
            return client.updateRefineConfiguration(edited, barrier, token);
        }));
        if (updateFails)
            QVERIFY(barrier->enqueue([](CommonKit::CancellationToken) -> QCoro::Task<> {
                throw UpdateRefused();
                co_return;
            }));
        chunks->send(voicedChunk(0));
        chunks->finish();

        if (updateFails) {
            QVERIFY(reader.waitForName("ws_send_failed"));
            const auto* error = reader.events().last().as<StreamingASREvent::Error>();
            QCOMPARE(error->message, QStringLiteral("Configuration update did not complete"));
            QCOMPARE(log->count("failure_source=send_config_update"), 1);
            QTest::qWait(20);
            QVERIFY(speech.connection(0).framesOfType("audio.commit").isEmpty());
        } else {
            QVERIFY(speech.waitForFrames(0, "audio.commit"));
            const QStringList sent = types(speech.connection(0));
            QCOMPARE(sent.count("config.update"), 3);
            QCOMPARE(sent.last(), QStringLiteral("audio.commit"));
        }
        const auto updates = speech.connection(0).framesOfType("config.update");
        QCOMPARE(updates.at(0).json(),
                 (QJsonObject{{"type", "config.update"}, {"translation_language", "ja"}}));
        QCOMPARE(updates.at(1).json(),
                 (QJsonObject{{"type", "config.update"}, {"translation_language", QJsonValue::Null}}));
        QCOMPARE(updates.at(2).json(), StreamingASRClient::buildConfigUpdatePayload(edited));
        QVERIFY(!barrier->enqueue([](CommonKit::CancellationToken) -> QCoro::Task<> { co_return; }));
    }

    // The attempt is wound down (its barrier invalidated, as a cancel does) before the audio ends: the
    // send loop stops without a transport failure and sends no commit.
    void woundDownUpdatesAreNoTransportFailure() {
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s", true))});
        StreamingASRClient client(nullptr);
        TestSupport::await(client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, fixedToken()));
        auto barrier = StreamingConfigUpdateBarrier::make();
        auto chunks = chunkStream();
        EventReader reader(TestSupport::await(
            client.startStreaming(std::nullopt, dictation(), std::nullopt, chunks, barrier)));
        QVERIFY(reader.waitForName("ready"));
        barrier->invalidate();
        chunks->send(voicedChunk(0));
        chunks->finish();
        QVERIFY(QTest::qWaitFor([&] { return log->count("Sent OGG EOS") == 1; }));
        QTest::qWait(20);
        QCOMPARE(reader.errorCodes(), QStringList());
        QCOMPARE(log->count("Streaming transport failure"), 0);
        QVERIFY(speech.connection(0).framesOfType("audio.commit").isEmpty());
    }

    void editRefineSwitchedOffBeforeTheStart() {
        StandInSpeechService speech;
        StreamingASRClient client(nullptr);
        TestSupport::await(client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, fixedToken()));
        client.disableSelectedEditRefine();
        StreamingRefineConfig edit = dictation();
        edit.kind = QStringLiteral("edit");
        edit.selectedText = QStringLiteral("some text");
        EventReader reader(
            TestSupport::await(client.startStreaming(std::nullopt, edit, std::nullopt, chunkStream())));
        QVERIFY(speech.waitForFrames(0, "session.create"));
        QVERIFY(!speech.connection(0).frames.first().json().contains("refine"));
        // Nothing to change on a running session: a translation update needs a refine configuration.
        client.updateTranslationLanguage(QStringLiteral("ja"));
        QTest::qWait(20);
        QVERIFY(speech.connection(0).framesOfType("config.update").isEmpty());
    }
};

ORVO_TEST_MAIN(tst_StreamingMessages)
#include "tst_StreamingMessages.moc"
