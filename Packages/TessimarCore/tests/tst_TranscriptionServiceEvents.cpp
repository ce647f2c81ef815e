#include "TranscriptionServiceFixture.h"

#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace TessimarCore;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;
using Property = LLMTranscriptionService::Property;

Q_DECLARE_METATYPE(std::optional<StreamingASRError::Kind>)

namespace {

QJsonObject message(const QString& type, const QJsonObject& members = {}) {
    return StandInSpeechService::message(type, members);
}

} // namespace

// What the service makes of the streaming events of its attempt, of the recorder's notifications, and
// when a write of its state notifies.
class tst_TranscriptionServiceEvents : public StreamingTestCase {
    Q_OBJECT

    // A running attempt whose session is ready; `events` read before the start.
    struct Running {
        ServiceHarness harness;
        LLMTranscriptionService::EventStream events;
        RecordingAttemptID attempt;
    };

    static std::unique_ptr<Running> startRunning() {
        auto running = std::make_unique<Running>();
        running->harness.scriptReadySession();
        running->events = running->harness.service().events();
        TestSupport::await(running->harness.service().startTranscription(running->attempt, {}));
        return running;
    }

private Q_SLOTS:
    void streamingEvents_data() {
        QTest::addColumn<QList<QJsonObject>>("messages");
        QTest::addColumn<bool>("fallbackWon");
        QTest::addColumn<QString>("partialText");
        QTest::addColumn<QStringList>("segments");
        QTest::addColumn<int>("partialEvents");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<std::optional<StreamingASRError::Kind>>("error");
        QTest::addColumn<QString>("eventCode");

        const auto none = std::optional<StreamingASRError::Kind>();
        QTest::newRow("partial") << QList{message("transcription.partial", {{"text", "hel"}})} << false
                                 << "hel" << QStringList() << 1 << false << false << none << "";
        QTest::newRow("two finals join directly")
            << QList{message("transcription.final", {{"text", "Hello "}}),
                     message("transcription.final", {{"text", "world."}})}
            << false << "Hello world." << QStringList{"Hello ", "world."} << 0 << false << false << none
            << "";
        QTest::newRow("a partial after a final")
            << QList{message("transcription.final", {{"text", "One."}}),
                     message("transcription.partial", {{"text", "tw"}})}
            << false << "tw" << QStringList{"One."} << 1 << false << false << none << "";
        QTest::newRow("refine timeout ends without failing")
            << QList{message("error", {{"code", "refine_timeout"}, {"message", "late"}})} << false << ""
            << QStringList() << 0 << true << false << none << "refine_timeout";
        QTest::newRow("ping time-out is a disconnect")
            << QList{message("error", {{"code", "ws_ping_timeout"}, {"message", "gone"}})} << false << ""
            << QStringList() << 0 << false << true
            << std::optional(StreamingASRError::Kind::unexpectedDisconnect) << "ws_ping_timeout";
        QTest::newRow("session ready time-out keeps its case")
            << QList{message("error", {{"code", "session_ready_timeout"}, {"message", "slow"}})} << false
            << "" << QStringList() << 0 << false << true
            << std::optional(StreamingASRError::Kind::sessionReadyTimeout) << "session_ready_timeout";
        QTest::newRow("another code is the server's error")
            << QList{message("error", {{"code", "quota"}, {"message", "spent"}})} << false << ""
            << QStringList() << 0 << false << true << std::optional(StreamingASRError::Kind::serverError)
            << "quota";
        QTest::newRow("refinement finishes the session")
            << QList{message("refine.completed", {{"refined_text", "Hi."}, {"model_used", "m"}})} << false
            << "" << QStringList() << 0 << true << false << none << "";
        QTest::newRow("finished") << QList{message("session.finished")} << false << "" << QStringList() << 0
                                  << true << false << none << "";
        QTest::newRow("ignored after the fallback won")
            << QList{message("transcription.partial", {{"text", "la"}}),
                     message("transcription.final", {{"text", "late"}}),
                     message("refine.completed", {{"refined_text", "Late."}})}
            << true << "" << QStringList() << 0 << false << false << none << "";
    }

    void streamingEvents() {
        QFETCH(QList<QJsonObject>, messages);
        QFETCH(bool, fallbackWon);
        QFETCH(QString, partialText);
        QFETCH(QStringList, segments);
        QFETCH(int, partialEvents);
        QFETCH(bool, finished);
        QFETCH(bool, fatal);
        QFETCH(std::optional<StreamingASRError::Kind>, error);
        QFETCH(QString, eventCode);
        const auto running = startRunning();
        auto& service = running->harness.service();
        QVERIFY(waitUntil([&] { return log->count("Streaming session ready: hasSessionId=true") == 1; }));
        if (fallbackWon)
            service.setStreamingRaceWinner(StreamingASRRaceWinner::httpFallback);
        for (const QJsonObject& json : messages)
            running->harness.speech.perform(0, Action::send(json));
        // A marker after the scripted messages shows that they were all handled.
        running->harness.speech.perform(0, Action::send(StandInSpeechService::ready("sess-1", true)));
        if (!fallbackWon)
            QVERIFY(waitUntil([&] {
                return log->count("Streaming session ready: hasSessionId=true, hasModel=false") == 2;
            }));
        else
            QVERIFY(waitUntil([&] {
                return log->count("Ignoring late streaming event after HTTP ASR race winner: ") ==
                       messages.size() + 1;
            }));

        QCOMPARE(service.partialText(), partialText);
        QCOMPARE(service.streamingFinalSegments(), segments);
        QCOMPARE(service.streamingLastFinalEventAt().has_value(), !segments.isEmpty());
        QCOMPARE(bufferedEvents(running->events).size(), partialEvents);
        QCOMPARE(service.streamingSessionFinished(), finished);
        QCOMPARE(service.streamingEncounteredFatalError(), fatal);
        QCOMPARE(service.lastStreamingError() ? std::optional(service.lastStreamingError()->kind())
                                              : std::nullopt,
                 error);
        QCOMPARE(service.lastStreamingEventCode(),
                 eventCode.isEmpty() ? std::nullopt : std::optional(eventCode));
        if (!eventCode.isEmpty())
            QCOMPARE(log->count(QStringLiteral("Streaming error: code=") + eventCode + " messageLength="), 1);
        for (const QString& line : log->lines) {
            for (const QString& text : {"hel", "Hello", "world", "Hi."})
                QVERIFY2(!line.contains(QStringLiteral("Streaming")) || !line.contains(text),
                         qPrintable(line));
        }
    }

    void aRefinementIsKeptWithItsKindAndSource() {
        const auto running = startRunning();
        auto& service = running->harness.service();
        QVERIFY(running->harness.speech.waitForFrames(0, "session.create"));
        running->harness.speech.perform(
            0, Action::send(message("refine.completed", {{"refined_text", "Hi."}, {"model_used", "m"}})));
        QVERIFY(waitUntil([&] { return service.lastStreamingRefineResult().has_value(); }));
        QCOMPARE(service.lastRefineResultSource(),
                 std::optional<RefineResultSource>(RefineResultSource::streaming));
        QCOMPARE(log->count("Streaming V2 refine completed: hasModel=true, chars=3"), 1);
        QVERIFY(!service.canReuseServerRefineResult());

        service.discardStreamingRefineResult();
        QCOMPARE(service.lastStreamingRefineKind(), std::optional<QString>());
        QCOMPARE(service.lastRefineResultSource(), std::optional<RefineResultSource>());
    }

    void theEventStreamEndsTheEventPipeline() {
        const auto running = startRunning();
        auto& service = running->harness.service();
        QVERIFY(running->harness.speech.waitForFrames(0, "session.create"));
        running->harness.speech.perform(0, Action::send(message("session.finished")));
        running->harness.speech.perform(0, Action::close(1000));
        QVERIFY(waitUntil([&] { return service.streamingEventPipelineClosed(); }));
        QVERIFY(service.streamingSessionFinished());
    }

    void recorderDeliveries_data() {
        QTest::addColumn<QString>("notification");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QList<TranscriptionEvent>>("expected");
        const QList<TranscriptionEvent> nothing;
        QTest::newRow("silence while recording") << "silence"
                                                 << "recording" << QList{TranscriptionEvent::silence(2.5)};
        QTest::newRow("no voice while recording") << "no voice"
                                                  << "recording" << QList{TranscriptionEvent::vadFailed()};
        QTest::newRow("voice heard") << "voice"
                                     << "recording" << nothing;
        QTest::newRow("silence while ready") << "silence"
                                             << "ready" << nothing;
        QTest::newRow("silence of a replaced attempt") << "silence"
                                                       << "replaced" << nothing;
        QTest::newRow("delivered before events were read") << "silence"
                                                           << "unread" << nothing;
    }

    void recorderDeliveries() {
        QFETCH(QString, notification);
        QFETCH(QString, when);
        QFETCH(QList<TranscriptionEvent>, expected);
        ServiceHarness harness;
        harness.scriptReadySession();
        auto& service = harness.service();
        LLMTranscriptionService::EventStream events;
        if (when != QLatin1String("unread"))
            events = service.events();
        if (when == QLatin1String("ready"))
            QVERIFY(TestSupport::await(service.requestAuthorization(RecordingAttemptID())));
        else
            TestSupport::await(service.startTranscription(RecordingAttemptID(), {}));
        const auto& callbacks = harness.recorder->callbacks;
        if (notification == QLatin1String("silence"))
            callbacks.onSilenceDetected(2.5);
        else
            callbacks.onVADWindowComplete(notification == QLatin1String("voice"));
        if (when == QLatin1String("replaced"))
            TestSupport::await(service.requestAuthorization(RecordingAttemptID()));
        settlePendingWork();
        if (when == QLatin1String("unread"))
            events = service.events();
        QCOMPARE(bufferedEvents(events), expected);
    }

    void levelsReachTheOwnerWithoutAnAttempt() {
        ServiceHarness harness;
        auto& service = harness.service();
        QList<float> levels;
        service.setOnAudioLevelUpdate([&levels](float level) { levels.append(level); });
        harness.recorder->callbacks.onAudioLevelUpdate(0.25f);
        harness.recorder->callbacks.onAudioLevelUpdate(0.25f);
        QVERIFY(waitUntil([&] { return levels.size() == 2; }));
        QCOMPARE(service.audioLevel(), 0.25f);
        QCOMPARE(harness.notifications().count("audioLevel"), 1);
        std::optional<std::vector<float>> residuals;
        service.setOnSpectralResidualsUpdate([&residuals](const auto& value) { residuals = value; });
        harness.recorder->callbacks.onSpectralResidualsUpdate(std::vector<float>{0.5f});
        QCOMPARE(residuals, std::optional(std::vector<float>{0.5f}));
    }

    void theNotifyRule_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("notifications");
        QTest::newRow("the same output mode twice") << "outputMode"
                                                    << "outputMode" << 1;
        QTest::newRow("the same dictionary twice") << "dictionary"
                                                   << "dictionary" << 1;
        QTest::newRow("an equal refine configuration twice") << "refineConfig"
                                                             << "streamingRefineConfig" << 1;
        QTest::newRow("the same background context twice") << "backgroundContext"
                                                           << "backgroundRefinementContext" << 2;
        QTest::newRow("a callback twice") << "callback"
                                          << "onSegmentFinalized" << 2;
        QTest::newRow("streaming metrics at every start") << "twoStarts"
                                                          << "lastStreamingMetrics" << 2;
        QTest::newRow("an unchanged file cleared twice") << "clearAudio"
                                                         << "lastAudioFile" << 2;
        QTest::newRow("...but not its type") << "clearAudio"
                                             << "lastAudioFileType" << 0;
    }

    void theNotifyRule() {
        QFETCH(QString, write);
        QFETCH(QString, property);
        QFETCH(int, notifications);
        ServiceHarness harness;
        auto& service = harness.service();
        BackgroundRefinementCoordinator coordinator;
        const BackgroundRefinementContext context(QStringLiteral("account-1"), &coordinator, std::nullopt);
        harness.notifications().clear();
        for (int round = 0; round < 2; ++round) {
            if (write == QLatin1String("outputMode"))
                service.setOutputMode(QStringLiteral("Direct"));
            else if (write == QLatin1String("dictionary"))
                service.setDictionary(QStringList{"Orvo"});
            else if (write == QLatin1String("refineConfig"))
                service.setStreamingRefineConfig(dictationConfig());
            else if (write == QLatin1String("backgroundContext"))
                service.setBackgroundRefinementContext(context);
            else if (write == QLatin1String("callback"))
                service.setOnSegmentFinalized([](const QString&) {});
            else if (write == QLatin1String("twoStarts"))
                TestSupport::await(service.startTranscription(RecordingAttemptID(), {}));
            else if (write == QLatin1String("clearAudio"))
                service.clearSessionAudioState();
        }
        QCOMPARE(harness.notifications().count(property), notifications);
    }
};

ORVO_TEST_MAIN(tst_TranscriptionServiceEvents)
#include "tst_TranscriptionServiceEvents.moc"
