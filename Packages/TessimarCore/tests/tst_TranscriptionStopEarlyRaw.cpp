#include "StopFixture.h"

#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementCoordinator.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QTest>

using namespace TessimarCore;
using namespace StopTesting;
using namespace std::chrono_literals;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;

namespace {

const QString account = QStringLiteral("account-1");

// A streaming client whose events the test sends and whose reads the test can hook.
class ScriptedClient : public TranscriptionStreamingClient {
public:
    QCoro::Task<> connect(QUrl, std::optional<QString>, int, std::optional<StreamingAudioFormat>,
                          TokenProvider, CommonKit::CancellationToken) override {
        co_return;
    }
    QCoro::Task<EventStream> startStreaming(std::optional<QStringList>, std::optional<StreamingRefineConfig>,
                                            std::optional<QStringList>, AudioChunks,
                                            std::shared_ptr<StreamingConfigUpdateBarrier>,
                                            CommonKit::CancellationToken) override {
        const EventStream stream = events;
        co_return stream;
    }
    void cancel() override {
        ++cancelCount;
        events->finish();
    }
    QCoro::Task<> updateRefineConfiguration(std::optional<StreamingRefineConfig>,
                                            std::shared_ptr<StreamingConfigUpdateBarrier>,
                                            CommonKit::CancellationToken) override {
        co_return;
    }
    void disableSelectedEditRefine() override {}
    StreamingASRMetrics metrics() const override {
        if (onMetrics)
            onMetrics();
        StreamingASRMetrics metrics;
        metrics.connectionDuration = 0.25;
        return metrics;
    }
    StreamingASRCompletionSnapshot completionSnapshot() const override { return {}; }
    std::optional<QDateTime> commitTime() const override { return std::nullopt; }
    std::optional<std::chrono::nanoseconds> commitInstant() const override { return std::nullopt; }
    OutcomeStream detachBackgroundRefinement(const QString&) override {
        outcomes = std::make_shared<CommonKit::AsyncChannel<BackgroundRefinementOutcome>>();
        return outcomes;
    }

    // Sends the server's early raw whole result.
    void sendEarlyRaw(const QString& text) {
        StreamingTranscriptionResult whole;
        whole.sessionID = QStringLiteral("sess-1");
        whole.resultID = QStringLiteral("sess-1");
        whole.text = text;
        whole.executionMode = StreamingTranscriptionResult::ExecutionMode::earlyRaw;
        whole.intent = {QStringLiteral("dictation"), QStringLiteral("direct"), std::nullopt, {}};
        events->send(StreamingASREvent::transcriptionCompleted(whole));
    }

    EventStream events = std::make_shared<CommonKit::AsyncChannel<StreamingASREvent>>();
    OutcomeStream outcomes;
    std::function<void()> onMetrics;
    int cancelCount = 0;
};

} // namespace

// Handing the server's early raw transcript over at once while its refinement finishes in the background.
class tst_TranscriptionStopEarlyRaw : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { settlePendingWork(); }

    // The whole raw result and then the late refinement: the stop returns the raw text with its
    // ticket, and the refinement reaches the saved history through the coordinator.
    void earlyRawThenLateRefinement() {
        StopHarness harness;
        BackgroundRefinementCoordinator coordinator;
        coordinator.setAccount(account);
        harness.service().setStreamingRefineConfig(dictationConfig(true));
        harness.service().setBackgroundRefinementContext(
            BackgroundRefinementContext(account, &coordinator, std::nullopt));
        harness.speech.on(
            "session.create",
            {Action::send(StandInSpeechService::ready("sess-1", true, {QStringLiteral("early_raw_v1")}))});
        harness.speech.on("audio.commit", {Action::send(earlyRawResult(QStringLiteral("raw words")))});
        const RecordingAttemptID attempt;
        QVERIFY(harness.startRecording(attempt));
        const auto stop = harness.finish(harness.begin());
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 5s));
        QVERIFY(!stop->error);
        QCOMPARE(stop->result->text, QStringLiteral("raw words"));
        QVERIFY(stop->result->earlyRawDelivery);
        const auto& delivery = *stop->result->earlyRawDelivery;
        QCOMPARE(delivery.whole.text, QStringLiteral("raw words"));
        QCOMPARE(delivery.ticket.attemptID, attempt.rawValue);
        QCOMPARE(delivery.ticket.accountID, account);
        QVERIFY(coordinator.isPending(delivery.ticket));
        QCOMPARE(harness.service().streamingRaceWinner(), std::optional(StreamingASRRaceWinner::streaming));
        QVERIFY(!harness.service().streamingClientOwner());
        QCOMPARE(drainEvents(harness.events), QStringList({"final:raw words", "end"}));
        QVERIFY(harness.logLines(QStringLiteral("Streaming attempt summary")).isEmpty());

        // The session goes on for the coordinator and delivers the refinement there.
        std::optional<QString> applied;
        coordinator.historySaved(
            delivery.ticket, [&](const StreamingRefineResult& refined) { applied = refined.refinedText; });
        harness.speech.perform(0, Action::send(StandInSpeechService::message(
                                      "refine.completed", {{"refined_text", "Refined words."}})));
        QVERIFY(QTest::qWaitFor([&] { return applied.has_value(); }));
        QCOMPARE(*applied, QStringLiteral("Refined words."));
    }

    // A reservation the coordinator refuses leaves the raw result waiting for the next pass.
    void refusedReservationKeepsTheResult() {
        auto client = std::make_shared<ScriptedClient>();
        StopHarness harness([client] { return client; });
        BackgroundRefinementCoordinator coordinator;
        coordinator.setAccount(QStringLiteral("someone else"));
        harness.service().setBackgroundRefinementContext(
            BackgroundRefinementContext(account, &coordinator, std::nullopt));
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        client->sendEarlyRaw(QStringLiteral("raw words"));
        QVERIFY(QTest::qWaitFor([&] { return harness.service().pendingWholeTranscription().has_value(); }));
        const auto stop = harness.finish(harness.begin());
        harness.time.advance(200ms);
        QVERIFY(!stop->done);
        QVERIFY(harness.service().pendingWholeTranscription());
        QCOMPARE(coordinator.pendingCount(), 0);

        coordinator.setAccount(account);
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 1s));
        QVERIFY(stop->result && stop->result->earlyRawDelivery);
        QVERIFY(!harness.service().pendingWholeTranscription());
    }

    // What happens to a reservation whose attempt changes under it while the metrics are read, or whose
    // stream the coordinator will not take.
    void reservationLost_data() {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("error");
        QTest::newRow("stop cancelled while the metrics are read") << "cancel"
                                                                   << "cancelled";
        QTest::newRow("coordinator refuses the stream") << "refuse"
                                                        << "sessionInvalidated";
    }
    void reservationLost() {
        QFETCH(QString, during);
        QFETCH(QString, error);
        auto client = std::make_shared<ScriptedClient>();
        StopHarness harness([client] { return client; });
        BackgroundRefinementCoordinator coordinator;
        coordinator.setAccount(account);
        harness.service().setBackgroundRefinementContext(
            BackgroundRefinementContext(account, &coordinator, std::nullopt));
        QVERIFY(harness.startRecording(RecordingAttemptID()));
        client->sendEarlyRaw(QStringLiteral("raw words"));
        QVERIFY(QTest::qWaitFor([&] { return harness.service().pendingWholeTranscription().has_value(); }));
        CommonKit::CancellationSource cancel;
        // Binding the coordinator to no account drops the reservation, so attach answers false.
        client->onMetrics = [&] {
            if (during == QLatin1String("cancel"))
                cancel.cancel();
            else
                coordinator.setAccount(std::nullopt);
        };
        const auto stop = harness.finish(harness.begin(), cancel.token());
        QVERIFY(harness.advanceUntil([&] { return stop->done; }, 1s));
        QString thrown = QStringLiteral("none");
        try {
            if (stop->error)
                std::rethrow_exception(stop->error);
        } catch (const CommonKit::CancelledError&) {
            thrown = QStringLiteral("cancelled");
        } catch (const TranscriptionError& failure) {
            if (failure.kind() == TranscriptionError::Kind::sessionInvalidated)
                thrown = QStringLiteral("sessionInvalidated");
        }
        QCOMPARE(thrown, error);
        QCOMPARE(coordinator.pendingCount(), 0);
        // The raw result was consumed by the reservation.
        QVERIFY(!harness.service().pendingWholeTranscription());
        if (client->outcomes)
            QVERIFY(client->outcomes->isFinished());
    }
};

ORVO_TEST_MAIN(tst_TranscriptionStopEarlyRaw)
#include "tst_TranscriptionStopEarlyRaw.moc"
