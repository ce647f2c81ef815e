#include "TranscriptionServiceFixture.h"

#include <CommonAuth/ASRClient.h>
#include <CommonKit/BundleInfo.h>
#include <CommonLLM/LLMClient.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace TessimarCore;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;

namespace {

// Confirms the capture after handing the recorder's stream its first chunks, so they wait in the stream
// while the connection is made.
LLMTranscriptionService::CaptureConfirmation deliverFirst(std::shared_ptr<FakeRecorder> recorder, int count) {
    return [recorder, count]() -> QCoro::Task<bool> {
        recorder->deliverChunks(count);
        co_return true;
    };
}

} // namespace

// One attempt's start against the stand-ins: the connection it takes or makes, the session it opens with
// the live chunks, the partials it passes on, and the HTTP fallback it prepares on every path.
class tst_TranscriptionServiceStart : public StreamingTestCase {
    Q_OBJECT

private Q_SLOTS:
    void aStartStreamsEveryChunkAndItsPartials_data() {
        QTest::addColumn<bool>("preconnect");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("wait");
        QTest::newRow("pre-connected") << true << "reused_preconnect"
                                       << "preconnect_wait_ms=";
        QTest::newRow("connected inline") << false << "inline_no_preconnect"
                                          << "preconnect_wait_ms=n/a";
    }

    void aStartStreamsEveryChunkAndItsPartials() {
        QFETCH(bool, preconnect);
        QFETCH(QString, source);
        QFETCH(QString, wait);
        ServiceHarness harness;
        harness.scriptReadySession();
        auto& service = harness.service();
        const auto events = service.events();
        const RecordingAttemptID attempt;
        if (preconnect) {
            service.preconnectStreaming(attempt);
            QVERIFY(service.isPreconnecting());
            QVERIFY(harness.speech.waitForConnections(1));
        }

        TestSupport::await(service.startTranscription(attempt, deliverFirst(harness.recorder, 3)));
        QVERIFY(service.state().isRecording());
        QVERIFY(service.isStreamingSession());
        QVERIFY(!service.isPreconnecting());
        QCOMPARE(harness.clients.size(), 1);
        QCOMPARE(service.lastStreamingConnectionSource(), std::optional(source));
        QCOMPARE(service.lastStreamingUsedFallback(), std::optional<bool>());
        QCOMPARE(service.streamingClientOwner(), std::optional(attempt));
        QCOMPARE(service.pendingStreamingConnectionOwner(), std::optional<RecordingAttemptID>());
        QCOMPARE(harness.recorder->limit, std::optional(599.0));
        QCOMPARE(
            log->count(QStringLiteral("Streaming connection selected: session_token=1 connection_source=") +
                       source + QStringLiteral(" ") + wait),
            1);
        QCOMPARE(log->count("protocol_version=2 explicitModelOverride=false"), preconnect ? 4 : 2);

        const QPointer<StreamingASRClient> client = harness.clients.first();

        harness.speech.perform(
            0, Action::send(StandInSpeechService::message("transcription.partial", {{"text", "hel"}})));
        harness.speech.perform(
            0, Action::send(StandInSpeechService::message("transcription.partial", {{"text", "hello"}})));
        QVERIFY(waitUntil([&] { return events->bufferedCount() == 2; }));
        QCOMPARE(bufferedEvents(events),
                 (QList<TranscriptionEvent>{TranscriptionEvent::partial("hel", 1.0f),
                                            TranscriptionEvent::partial("hello", 1.0f)}));
        QCOMPARE(service.partialText(), QStringLiteral("hello"));

        // The capture ends: everything it captured went out before the commit.
        harness.recorder->deliverChunks(2);
        harness.recorder->stream->finish();
        QVERIFY(harness.speech.waitForFrames(0, "audio.commit"));
        QCOMPARE(client->totalPCMBytesSent(), 5 * 6400);
        const auto& connection = harness.speech.connection(0);
        QCOMPARE(connection.framesOfType("session.create").size(), 1);
        QVERIFY(!connection.binaryFrames().isEmpty());

        QVERIFY(harness.speech.backEnd().waitForRequests(ServiceHarness::presignRoute, 1));
        const auto presign = harness.speech.backEnd().requests(ServiceHarness::presignRoute).first();
        QCOMPARE(presign.jsonBody().value("content_type").toString(), QStringLiteral("audio/ogg"));
        QCOMPARE(presign.jsonBody().value("file_size").toInteger(), 52'428'800);
        QVERIFY(harness.llmBackEnd.waitForRequests(TestSupport::StandInLLMProxy::healthRoute(), 1));
        QCOMPARE(harness.llmBackEnd.requests().first().method, QByteArray("HEAD"));
    }

    // Whatever becomes of the connection, the stop finds the fallback prepared.
    void theFallbackIsPreparedWithoutAStream_data() {
        QTest::addColumn<bool>("withAddress");
        QTest::addColumn<std::optional<bool>>("usedFallback");
        QTest::addColumn<int>("failureLines");
        QTest::newRow("no token for the connect") << true << std::optional(true) << 1;
        QTest::newRow("no streaming address") << false << std::optional<bool>() << 0;
    }

    void theFallbackIsPreparedWithoutAStream() {
        QFETCH(bool, withAddress);
        QFETCH(std::optional<bool>, usedFallback);
        QFETCH(int, failureLines);
        ServiceHarness harness;
        *harness.tokenFailures = 1;
        const CommonKit::BundleInfo previous = CommonKit::BundleInfo::main();
        if (!withAddress) {
            CommonKit::BundleInfo unparsable = previous;
            unparsable.infoDictionary.insert(QStringLiteral("OrvoStreamingASROrigin"),
                                             QStringLiteral("http://[::1"));
            CommonKit::BundleInfo::setMain(unparsable);
            StreamingASROption::setBaseURLOverrideProvider({});
        }
        auto& service = harness.service();
        TestSupport::await(service.startTranscription(RecordingAttemptID(), {}));
        CommonKit::BundleInfo::setMain(previous);

        QVERIFY(service.state().isRecording());
        QVERIFY(!service.isStreamingSession());
        QCOMPARE(service.lastStreamingUsedFallback(), usedFallback);
        QCOMPARE(harness.clients.size(), withAddress ? 1 : 0);
        QCOMPARE(log->count("Streaming WebSocket failed before commit: session_token=1 "
                            "connection_source=inline_no_preconnect error="),
                 failureLines);
        QCOMPARE(log->count("No streaming base URL configured, will use HTTP fallback at stop"),
                 withAddress ? 0 : 1);
        if (withAddress) {
            QCOMPARE(service.lastStreamingError()->kind(), StreamingASRError::Kind::connectionFailed);
            QCOMPARE(service.lastStreamingRecoveryTrigger(), std::optional<QString>("streaming_connect"));
            QCOMPARE(service.lastStreamingCommitSent(), std::optional(false));
        }
        QVERIFY(harness.speech.backEnd().waitForRequests(ServiceHarness::presignRoute, 1));
        QVERIFY(harness.llmBackEnd.waitForRequests(TestSupport::StandInLLMProxy::healthRoute(), 1));
        QCOMPARE(harness.speech.connectionCount(), 0);
    }

    void aFailedPreconnectIsReplacedInline() {
        ServiceHarness harness;
        harness.scriptReadySession();
        *harness.tokenFailures = 1;
        auto& service = harness.service();
        const RecordingAttemptID attempt;
        service.preconnectStreaming(attempt);
        QVERIFY(waitUntil([&] {
            return log->count("Streaming pre-connect failed: protocol_version=2 "
                              "explicitModelOverride=false elapsed_ms=") == 1;
        }));
        QVERIFY(service.isPreconnecting());

        TestSupport::await(service.startTranscription(attempt, {}));
        QCOMPARE(harness.clients.size(), 2);
        QCOMPARE(service.lastStreamingConnectionSource(),
                 std::optional<QString>("inline_preconnect_unavailable"));
        QVERIFY(service.isStreamingSession());
        QVERIFY(harness.speech.waitForConnections(1));
        QCOMPARE(log->count("Reusing pre-connected streaming client"), 0);
        QCOMPARE(log->count("error_type=StreamingASRError"), 1);
    }

    // What a stop would find while the pre-connection is still connecting; here the attempt is cancelled.
    void aStartGivenUpDuringThePreconnectWaitOpensNoSession() {
        ServiceHarness harness;
        harness.scriptReadySession();
        harness.connectGate = std::make_shared<CommonKit::Completion<bool>>();
        auto& service = harness.service();
        const RecordingAttemptID attempt;
        service.preconnectStreaming(attempt);
        const auto start = runInBackground(service.startTranscription(attempt, {}));
        QVERIFY(waitUntil([&] { return service.state().isRecording(); }));
        QVERIFY(!start->done);

        service.cancelTranscription(attempt);
        harness.connectGate->resolve(true);
        QVERIFY(waitUntil([&] { return start->done; }));
        QVERIFY(!start->error);
        QCOMPARE(log->count("Streaming start abandoned after preconnect wait: session_token=1 "
                            "reason=session_not_recording state=idle preconnect_wait_ms="),
                 1);
        QVERIFY(!service.isStreamingSession());
        QCOMPARE(service.pendingStreamingConnectionOwner(), std::optional<RecordingAttemptID>());
        settlePendingWork();
        for (int index = 0; index < harness.speech.connectionCount(); ++index)
            QVERIFY(harness.speech.connection(index).framesOfType("session.create").isEmpty());
    }

    void aChangeWhileConnectingReachesTheSessionOnce_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("translation language changed") << true;
        QTest::newRow("unchanged") << false;
    }

    // The change lands while the session is being opened, after its configuration was taken.
    void aChangeWhileConnectingReachesTheSessionOnce() {
        QFETCH(bool, changed);
        ServiceHarness harness;
        harness.scriptReadySession();
        harness.connectGate = std::make_shared<CommonKit::Completion<bool>>();
        auto& service = harness.service();
        service.updateStreamingRefineConfiguration(dictationConfig(), std::nullopt);
        if (changed)
            QObject::connect(
                &service, &LLMTranscriptionService::propertyDidChange, &service,
                [&service](LLMTranscriptionService::Property property) {
                    if (property == LLMTranscriptionService::Property::streamingRequestBoundOwner &&
                        service.streamingRequestBoundOwner())
                        QMetaObject::invokeMethod(
                            &service,
                            [&service] { service.updateStreamingTranslationLanguage(QStringLiteral("fr")); },
                            Qt::QueuedConnection);
                });
        const auto start = runInBackground(service.startTranscription(RecordingAttemptID(), {}));
        QVERIFY(waitUntil([&] { return harness.clients.size() == 1; }));
        harness.connectGate->resolve(true);
        QVERIFY(waitUntil([&] { return start->done; }));
        QVERIFY(harness.speech.waitForFrames(0, "session.create"));

        const QJsonObject create = harness.speech.connection(0).framesOfType("session.create").first().json();
        QVERIFY(!create.value("refine").toObject().contains("translation_language"));
        // The commit follows every accepted update.
        harness.recorder->stream->finish();
        QVERIFY(harness.speech.waitForFrames(0, "audio.commit"));
        const auto updates = harness.speech.connection(0).framesOfType("config.update");
        QCOMPARE(updates.size(), changed ? 1 : 0);
        if (changed)
            QCOMPARE(
                updates.first().json().value("refine").toObject().value("translation_language").toString(),
                QStringLiteral("fr"));
    }

    // The stop seals the barrier before its commit: a change after that is kept but never sent.
    void aChangeAfterTheBarrierSealedIsStoredNotSent() {
        ServiceHarness harness;
        harness.scriptReadySession();
        auto& service = harness.service();
        service.updateStreamingRefineConfiguration(dictationConfig(), std::nullopt);
        TestSupport::await(service.startTranscription(RecordingAttemptID(), {}));
        QVERIFY(harness.speech.waitForFrames(0, "session.create"));
        service.streamingConfigUpdateBarrier()->seal();

        service.updateStreamingTranslationLanguage(QStringLiteral("de"));
        QCOMPARE(service.streamingRefineConfig()->translationLanguage, std::optional<QString>("de"));
        QCOMPARE(service.activeStreamingRefineKind(), std::optional<QString>("dictation"));
        harness.recorder->stream->finish();
        QVERIFY(harness.speech.waitForFrames(0, "audio.commit"));
        QVERIFY(harness.speech.connection(0).framesOfType("config.update").isEmpty());
    }

    void earlyRawIsAskedForOnlyWithABackgroundContext_data() {
        QTest::addColumn<bool>("withContext");
        QTest::newRow("with a background context") << true;
        QTest::newRow("without one") << false;
    }

    void earlyRawIsAskedForOnlyWithABackgroundContext() {
        QFETCH(bool, withContext);
        ServiceHarness harness;
        harness.scriptReadySession();
        auto& service = harness.service();
        BackgroundRefinementCoordinator coordinator;
        std::optional<BackgroundRefinementContext> context;
        if (withContext)
            context.emplace(QStringLiteral("account-1"), &coordinator, std::nullopt);
        service.updateStreamingRefineConfiguration(dictationConfig(/*allowsEarlyRaw=*/true), context);
        TestSupport::await(service.startTranscription(RecordingAttemptID(), {}));
        QVERIFY(harness.speech.waitForFrames(0, "session.create"));
        const QJsonObject create = harness.speech.connection(0).framesOfType("session.create").first().json();
        QCOMPARE(create.value("capabilities").toArray().contains("early_raw_v1"), withContext);
        QCOMPARE(service.activeBackgroundRefinementContext().has_value(), withContext);
        QCOMPARE(service.streamingRequestBoundOwner(), service.currentRecordingAttemptID());
    }

    void aStartCapturesFromTheHarnessMicrophone() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("sess-mic", true))});
        StreamingASROption::setBaseURLOverrideProvider(
            [url = speech.baseUrl()] { return std::optional<QUrl>(url); });
        CommonAuth::ASRClient::shared().configure(
            []() -> QCoro::Task<QString> { co_return QStringLiteral("t"); });
        {
            LLMTranscriptionService service(CommonLLM::LLMClient::shared(), AudioRecorder::Format::ogg);
            TestSupport::await(service.startTranscription(RecordingAttemptID(), {}));
            QVERIFY(service.state().isRecording());
            QVERIFY(service.isStreamingSession());
            QVERIFY(speech.waitForConnections(1));
            QVERIFY(waitUntil([&] { return !speech.connection(0).binaryFrames().isEmpty(); }));
            service.cancelTranscription();
            QVERIFY(service.state() == TranscriptionState::idle());
            QVERIFY(speech.waitForClosed(0));
        }
        StreamingASROption::setBaseURLOverrideProvider({});
        CommonAuth::ASRClient::shared().configure(CommonAuth::TokenProvider());
    }
};

ORVO_TEST_MAIN(tst_TranscriptionServiceStart)
#include "tst_TranscriptionServiceStart.moc"
