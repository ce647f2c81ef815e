#include "StreamingFixture.h"

#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace TessimarCore;
using CommonKit::Completion;
using TestSupport::StandInReply;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;
using namespace std::chrono_literals;

namespace {

const QJsonObject directIntent{
    {"kind", "dictation"}, {"mode", "direct"}, {"language_variant_preferences", QJsonObject{}}};

QJsonObject completed(const QString& text, const QString& mode) {
    return StandInSpeechService::message("transcription.completed", {{"session_id", "sess-1"},
                                                                     {"result_id", "sess-1"},
                                                                     {"text", text},
                                                                     {"execution_mode", mode},
                                                                     {"intent", directIntent}});
}

QJsonObject refined(const QString& text) {
    return StandInSpeechService::message("refine.completed", {{"refined_text", text}, {"model_used", "m"}});
}

StreamingRefineConfig earlyRawDictation() {
    StreamingRefineConfig config;
    config.kind = QStringLiteral("dictation");
    config.mode = QStringLiteral("direct");
    config.allowsEarlyRaw = true;
    return config;
}

} // namespace

// Connection generations, the end of a connection the client closes itself, and the hand-off of a
// refinement that finishes after the raw text was delivered.
class tst_StreamingLifecycle : public StreamingTestCase {
    Q_OBJECT

private Q_SLOTS:

    void supersededWhileWaitingForTheToken_data() {
        QTest::addColumn<QString>("by");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("a second connect") << "connect";
    }
    // The waiting connect fails as cancelled and opens nothing; only a newer connect reaches the service.
    void supersededWhileWaitingForTheToken() {
        QFETCH(QString, by);
        StandInSpeechService speech;
        StreamingASRClient client(nullptr);
        auto firstGate = std::make_shared<Completion<bool>>();
        auto secondGate = std::make_shared<Completion<bool>>();
        QCoro::Task<> first =
            client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, gatedToken(firstGate));
        std::optional<QCoro::Task<>> second;
        if (by == QLatin1String("cancel"))
            client.cancel();
        else
            second = client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, gatedToken(secondGate));
        firstGate->resolve(true);
        QVERIFY_THROWS_EXCEPTION(CommonKit::CancelledError, TestSupport::await(std::move(first)));
        if (second) {
            secondGate->resolve(true);
            TestSupport::await(std::move(*second));
            QVERIFY(speech.waitForConnections(1));
        }
        QTest::qWait(50);
        QCOMPARE(speech.connectionCount(), second ? 1 : 0);
        QVERIFY(!client.connectionStartTime() == !second);
    }

    void connectFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message"); // empty: a cancellation
        QTest::newRow("no token") << "token"
                                  << "WebSocket connection failed: Failed to get auth token: no account";
        QTest::newRow("token request cancelled") << "cancelled"
                                                 << "";
        QTest::newRow("address not valid") << "address"
                                           << "Streaming ASR client not configured (missing base URL)";
    }
    void connectFailures() {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        StandInSpeechService speech;
        StreamingASRClient client(nullptr);
        StreamingASRClient::TokenProvider provider = fixedToken();
        if (failure == QLatin1String("token"))
            provider = []() -> QCoro::Task<QString> {
                throw CommonKit::DecodingError(QStringLiteral("no account"));
                co_return QString();
            };
        else if (failure == QLatin1String("cancelled"))
            provider = []() -> QCoro::Task<QString> {
                throw CommonKit::CancelledError();
                co_return QString();
            };
        const QUrl base = failure == QLatin1String("address")
                              ? QUrl(QStringLiteral("http://exa mple.com:99999"))
                              : speech.baseUrl();
        try {
            TestSupport::await(client.connect(base, std::nullopt, 2, std::nullopt, provider));
            QFAIL("the connect succeeded");
        } catch (const StreamingASRError& error) {
            QCOMPARE(error.errorDescription(), message);
        } catch (const CommonKit::CancelledError&) {
            QVERIFY(message.isEmpty());
        }
        QTest::qWait(20);
        QCOMPARE(speech.connectionCount(), 0);
        QVERIFY(!client.connectionStartTime());
    }

    // A message of the old connection, parsed while the client connected anew, never reaches the new
    // connection's reader.
    void eventsOfASupersededConnectionAreDropped() {
        StandInSpeechService speech;
        speech.backEnd().setHandler("GET", "/v1/capabilities", [](const TestSupport::RecordedRequest&) {
            return StandInReply::json(
                200,
                QJsonObject{{"schema", 1}, {"capabilities", QJsonArray{"orvo.response_detail.minimal"}}});
        });
        speech.on("session.create", {Action::send(StandInSpeechService::message(
                                        "error", {{"code", "invalid_response_detail"}, {"message", "no"}}))});
        auto resolver = std::make_shared<ProbingDetailResolver>();
        resolver->markGate = std::make_shared<Completion<bool>>();
        StreamingASRClient client(resolver);
        EventReader first = startSession(client, speech.baseUrl());
        QVERIFY(QTest::qWaitFor([&] { return resolver->markRequests == 1; }, 10000));

        speech.clearScript();
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s2", true))});
        TestSupport::await(client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, fixedToken()));
        QVERIFY(first.waitForEnd());
        EventReader second(TestSupport::await(
            client.startStreaming(std::nullopt, std::nullopt, std::nullopt, chunkStream())));
        QVERIFY(second.waitForName("ready"));
        resolver->markGate->resolve(true);
        QVERIFY(QTest::qWaitFor([&] { return resolver->journal->size() == 3; }, 10000));
        QTest::qWait(50);
        QVERIFY(first.names().isEmpty());
        QCOMPARE(second.names(), QStringList{"ready"});
        QVERIFY(!client.completionSnapshot().terminalError);
        QCOMPARE(log->count(QStringLiteral("Server error:")), 0);
    }

    void aSecondStartEndsTheFirstStream() {
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s", true))});
        StreamingASRClient client(nullptr);
        TestSupport::await(client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, fixedToken()));
        auto firstChunks = chunkStream();
        auto secondChunks = chunkStream();
        EventReader first(
            TestSupport::await(client.startStreaming(std::nullopt, std::nullopt, std::nullopt, firstChunks)));
        EventReader second(TestSupport::await(
            client.startStreaming(std::nullopt, std::nullopt, std::nullopt, secondChunks)));
        QVERIFY(first.waitForEnd());
        QVERIFY(second.waitForName("ready"));
        QVERIFY(!second.ended());
        QCOMPARE(speech.connection(0).framesOfType("session.create").size(), 1);
        // Only the latest start's audio goes out.
        firstChunks->send(voicedChunk(0));
        firstChunks->finish();
        secondChunks->send(voicedChunk(1));
        secondChunks->finish();
        QVERIFY(speech.waitForFrames(0, "audio.commit"));
        QTest::qWait(20);
        QCOMPARE(speech.connection(0).framesOfType("audio.commit").size(), 1);
        QCOMPARE(client.totalChunksSent(), 1);
    }

    void goingAway_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancelled") << false;
        QTest::newRow("destroyed while its loops wait") << true;
    }
    void goingAway() {
        QFETCH(bool, destroy);
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s", true))});
        auto client = std::make_unique<StreamingASRClient>(nullptr);
        TestSupport::await(client->connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, fixedToken()));
        auto chunks = chunkStream();
        EventReader reader(
            TestSupport::await(client->startStreaming(std::nullopt, std::nullopt, std::nullopt, chunks)));
        QVERIFY(reader.waitForName("ready"));
        if (destroy)
            client.reset();
        else
            client->cancel();
        QVERIFY(speech.waitForClosed(0));
        QCOMPARE(speech.connection(0).clientCloseCode, std::optional<int>(1001));
        QVERIFY(reader.waitForEnd());
        QCOMPARE(reader.names(), QStringList{"ready"});
        chunks->send(voicedChunk(0));
        QTest::qWait(20);
        QVERIFY(speech.connection(0).binaryFrames().isEmpty());
    }

    void dictionaryEcho_data() {
        QTest::addColumn<QString>("in");
        QTest::newRow("final") << "final";
        QTest::newRow("completed result") << "completed";
        QTest::newRow("refinement") << "refine";
    }
    // An echo of the dictionary prompt in a final or whole result ends the connection: the client closes
    // it normally, and neither its keep-alive nor its audio report that closed socket afterwards. An echo
    // in a refinement only rejects the refinement.
    void dictionaryEcho() {
        QFETCH(QString, in);
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("sess-1", true))});
        StreamingASRClient::Timing timing;
        timing.pingInterval = 50ms;
        timing.pongWait = 1000ms;
        StreamingASRClient client(nullptr, timing);
        auto chunks = chunkStream();
        EventReader reader = startSession(client, speech.baseUrl(), chunks,
                                          {.hotwords = QStringList{QStringLiteral("Alpha")}});
        QVERIFY(reader.waitForName("ready"));
        chunks->send(voicedChunk(0));
        QVERIFY(QTest::qWaitFor([&] { return speech.connection(0).binaryFrames().size() == 2; }, 10000));

        const QString echo = QStringLiteral("User dictionary: Alpha, ") + ASRSystemPrompt::dictionarySentinel;
        speech.perform(
            0, Action::send(StandInSpeechService::message("transcription.final", {{"text", "hello"}})));
        if (in == QLatin1String("final"))
            speech.perform(
                0, Action::send(StandInSpeechService::message("transcription.final", {{"text", echo}})));
        else if (in == QLatin1String("completed"))
            speech.perform(0, Action::send(completed(echo, "blocking_refine")));
        else
            speech.perform(0, Action::send(refined(echo)));

        if (in != QLatin1String("refine")) {
            QVERIFY(reader.waitForEnd());
            QCOMPARE(reader.names(), (QStringList{"ready", "final", "dictionary_sentinel"}));
            QVERIFY(speech.waitForClosed(0));
            QCOMPARE(speech.connection(0).clientCloseCode, std::optional<int>(1000));
            // Later messages of the connection are dropped; audio keeps arriving but goes nowhere.
            chunks->send(voicedChunk(1));
            chunks->send(voicedChunk(2));
            chunks->finish();
            QTest::qWait(1500); // longer than a whole keep-alive cycle
            QCOMPARE(speech.connection(0).binaryFrames().size(), 2);
            QVERIFY(speech.connection(0).framesOfType("audio.commit").isEmpty());
            QCOMPARE(log->count(QStringLiteral("Ping timeout")), 0);
            QCOMPARE(log->count(QStringLiteral("Failed to send")), 0);
            QCOMPARE(log->count(QStringLiteral("Streaming transport failure")), 0);
            const auto snapshot = client.completionSnapshot();
            QVERIFY(snapshot.finalSegments.isEmpty());
            QCOMPARE(snapshot.terminalError,
                     std::optional(StreamingASRError::serverError(QStringLiteral("dictionary_sentinel"),
                                                                  QStringLiteral("No speech detected."))));
            QVERIFY(!client.metrics().connectionDead);
        } else {
            QVERIFY(reader.waitForName("refine_failed"));
            QCOMPARE(reader.events().last(),
                     StreamingASREvent::error(QStringLiteral("refine_failed"),
                                              QStringLiteral("Refinement rejected.")));
            QVERIFY(speech.connection(0).open);
            speech.perform(0, Action::send(StandInSpeechService::message("session.finished")));
            QVERIFY(reader.waitForName("finished"));
            QCOMPARE(reader.names(), (QStringList{"ready", "final", "refine_failed", "finished"}));
            const auto snapshot = client.completionSnapshot();
            QCOMPARE(snapshot.finalSegments, QStringList{"hello"});
            QVERIFY(!snapshot.terminalError && !snapshot.refineResult && snapshot.receivedFinished);
        }
    }

    void handOff_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("refinedOutcome");
        QTest::newRow("refinement already there") << "before" << true;
        QTest::newRow("refinement arrives later") << "later" << true;
        QTest::newRow("deadline passes") << "deadline" << false;
        QTest::newRow("session ends") << "finished" << false;
        QTest::newRow("consumer drops the stream") << "drop" << false;
    }
    // After the early raw result the rest of the session goes to a stream of one outcome; however the
    // hand-off ends, the connection closes right after it.
    void handOff() {
        QFETCH(QString, how);
        QFETCH(bool, refinedOutcome);
        StandInSpeechService speech;
        speech.on(
            "session.create",
            {Action::send(StandInSpeechService::ready("sess-1", true, {QStringLiteral("early_raw_v1")}))});
        QList<Action> onCommit{Action::send(completed(QStringLiteral("raw text"), "early_raw"))};
        if (how == QLatin1String("before"))
            onCommit.append(Action::send(refined(QStringLiteral("Refined text."))));
        speech.on("audio.commit", onCommit);
        StreamingASRClient::Timing timing;
        timing.backgroundRefinementDeadline = 100ms;
        StreamingASRClient client(nullptr, timing);
        auto chunks = chunkStream();
        EventReader reader =
            startSession(client, speech.baseUrl(), chunks, {.refineConfig = earlyRawDictation()});
        QVERIFY(reader.waitForName("ready"));
        chunks->send(voicedChunk(0));
        chunks->finish();
        QVERIFY(reader.waitForName(how == QLatin1String("before") ? "refined" : "completed"));
        QVERIFY(client.commitTime());

        QVERIFY(!client.detachBackgroundRefinement(QStringLiteral("another session")));
        QVERIFY(!reader.ended());
        auto outcomes = client.detachBackgroundRefinement(QStringLiteral("sess-1"));
        QVERIFY(outcomes);
        QVERIFY(reader.waitForEnd());
        QVERIFY(!client.detachBackgroundRefinement(QStringLiteral("sess-1")));

        if (how == QLatin1String("drop")) {
            outcomes.reset();
        } else {
            if (how == QLatin1String("later"))
                speech.perform(0, Action::send(refined(QStringLiteral("Refined text."))));
            else if (how == QLatin1String("finished"))
                speech.perform(0, Action::send(StandInSpeechService::message("session.finished")));
            const auto outcome = TestSupport::await(outcomes->next());
            QVERIFY(outcome);
            QCOMPARE(outcome->isRefined(), refinedOutcome);
            if (refinedOutcome)
                QCOMPARE(outcome->result().refinedText, QStringLiteral("Refined text."));
            QVERIFY(!TestSupport::await(outcomes->next()));
        }
        QVERIFY(speech.waitForClosed(0));
        QCOMPARE(speech.connection(0).clientCloseCode, std::optional<int>(1001));
    }
};

ORVO_TEST_MAIN(tst_StreamingLifecycle)
#include "tst_StreamingLifecycle.moc"
