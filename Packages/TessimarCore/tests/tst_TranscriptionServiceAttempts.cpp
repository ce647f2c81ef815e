#include "TranscriptionServiceFixture.h"

#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace TessimarCore;

namespace {

TranscriptionError::Kind errorKind(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError& failure) {
        return failure.kind();
    }
}

} // namespace

// Which attempt owns the service: newer starts win, older work gives up untouched, and a cancellation or
// a refusal releases exactly what its attempt owns.
class tst_TranscriptionServiceAttempts : public StreamingTestCase {
    Q_OBJECT

private Q_SLOTS:
    void aNewerStartWaitsForTheOlderCaptureAndTakesOver() {
        ServiceHarness harness;
        harness.scriptReadySession();
        auto& service = harness.service();
        harness.recorder->startGate = std::make_shared<CommonKit::Completion<bool>>();
        const RecordingAttemptID first;
        const RecordingAttemptID second;
        const auto a = runInBackground(service.startTranscription(first, {}));
        QVERIFY(waitUntil([&] { return harness.recorder->startCount == 1; }));
        const qint64 tokenBefore = service.sessionToken();
        const quint64 generationBefore = service.recordingStartGeneration();

        const auto b = runInBackground(service.startTranscription(second, {}));
        settlePendingWork();
        QCOMPARE(service.currentRecordingAttemptID(), std::optional(first));
        QCOMPARE(harness.recorder->startCount, 1);

        harness.recorder->startGate->resolve(true);
        QVERIFY(waitUntil([&] { return a->done && b->done; }));
        QVERIFY(!a->error);
        QVERIFY(!b->error);
        QCOMPARE(service.currentRecordingAttemptID(), std::optional(second));
        QCOMPARE(service.sessionToken(), tokenBefore + 2);
        QCOMPARE(service.recordingStartGeneration(), generationBefore + 2);
        QCOMPARE(harness.recorder->startCount, 2);
        QVERIFY(service.state().isRecording());
        QCOMPARE(service.streamingClientOwner(), std::optional(second));
    }

    void ofTwoOverlappingStartsTheLaterWins() {
        ServiceHarness harness;
        harness.scriptReadySession();
        auto& service = harness.service();
        harness.recorder->startGate = std::make_shared<CommonKit::Completion<bool>>();
        const auto running = runInBackground(service.startTranscription(RecordingAttemptID(), {}));
        QVERIFY(waitUntil([&] { return harness.recorder->startCount == 1; }));
        const qint64 tokenBefore = service.sessionToken();

        const RecordingAttemptID earlier;
        const RecordingAttemptID later;
        const auto a = runInBackground(service.startTranscription(earlier, {}));
        const auto b = runInBackground(service.startTranscription(later, {}));
        harness.recorder->startGate->resolve(true);
        QVERIFY(waitUntil([&] { return running->done && a->done && b->done; }));
        QVERIFY(!a->error);
        QVERIFY(!b->error);
        QCOMPARE(service.currentRecordingAttemptID(), std::optional(later));
        // The running attempt cancelled once, the later start once; the earlier touched nothing.
        QCOMPARE(service.sessionToken(), tokenBefore + 2);
        QCOMPARE(harness.recorder->startCount, 2);
    }

    void cancellingAnotherAttemptReleasesOnlyWhatItOwns() {
        ServiceHarness harness;
        harness.scriptReadySession();
        auto& service = harness.service();
        const RecordingAttemptID running;
        TestSupport::await(service.startTranscription(running, {}));
        const RecordingAttemptID next;
        service.preconnectStreaming(next);
        QVERIFY(harness.speech.waitForConnections(2));
        const qint64 token = service.sessionToken();

        service.cancelTranscription(next);
        QVERIFY(!service.isPreconnecting());
        QCOMPARE(log->count("Preconnect cancelled: reason=exact_attempt"), 1);
        QVERIFY(harness.speech.waitForClosed(1));
        QCOMPARE(service.sessionToken(), token);
        QCOMPARE(service.currentRecordingAttemptID(), std::optional(running));
        QCOMPARE(service.streamingClientOwner(), std::optional(running));
        QVERIFY(service.state().isRecording());
        QVERIFY(harness.speech.connection(0).open);
        QCOMPARE(harness.recorder->cancelCount, 0);

        service.cancelTranscription(running);
        QVERIFY(harness.speech.waitForClosed(0));
        QCOMPARE(service.state(), TranscriptionState::idle());
        QCOMPARE(service.streamingClientOwner(), std::optional<RecordingAttemptID>());
        QCOMPARE(harness.recorder->cancelCount, 1);
    }

    void aRefusedPermissionReportsOnce_data() {
        QTest::addColumn<bool>("throughTheStart");
        QTest::newRow("asked for the attempt") << false;
        QTest::newRow("asked by the start") << true;
    }

    void aRefusedPermissionReportsOnce() {
        QFETCH(bool, throughTheStart);
        ServiceHarness harness;
        auto& service = harness.service();
        harness.recorder->authorized = false;
        harness.recorder->permissionAnswer = false;
        const auto events = service.events();
        const RecordingAttemptID attempt;
        service.preconnectStreaming(attempt);
        const qint64 tokenBefore = service.sessionToken();
        if (throughTheStart) {
            try {
                TestSupport::await(service.startTranscription(attempt, {}));
                QFAIL("the start did not fail");
            } catch (const TranscriptionError& error) {
                QCOMPARE(error.kind(), TranscriptionError::Kind::notAuthorized);
            }
            QCOMPARE(service.sessionToken(), tokenBefore + 1);
        } else {
            QVERIFY(!TestSupport::await(service.requestAuthorization(attempt)));
            QCOMPARE(service.sessionToken(), tokenBefore + 2);
        }
        QCOMPARE(service.state(), TranscriptionState::failed(QStringLiteral("Microphone access denied")));
        QCOMPARE(service.currentRecordingAttemptID(), std::optional<RecordingAttemptID>());
        QCOMPARE(bufferedEvents(events), QList<TranscriptionEvent>{TranscriptionEvent::error(
                                             QStringLiteral("Microphone access denied"))});
        QVERIFY(!service.isPreconnecting());
        QCOMPARE(harness.recorder->startCount, 0);
    }

    void aCaptureStartFailureReportsItsCase_data() {
        QTest::addColumn<int>("recorderCode");
        QTest::addColumn<int>("expected");
        QTest::newRow("no input") << int(AudioRecorderError::Code::noAudioInput)
                                  << int(TranscriptionError::Kind::noAudioInput);
        QTest::newRow("not authorized")
            << int(AudioRecorderError::Code::notAuthorized) << int(TranscriptionError::Kind::notAuthorized);
        QTest::newRow("failed") << int(AudioRecorderError::Code::recordingFailed)
                                << int(TranscriptionError::Kind::recordingFailed);
    }

    void aCaptureStartFailureReportsItsCase() {
        QFETCH(int, recorderCode);
        QFETCH(int, expected);
        ServiceHarness harness;
        auto& service = harness.service();
        const AudioRecorderError failure(AudioRecorderError::Code(recorderCode),
                                         QStringLiteral("device busy"));
        harness.recorder->startFailure = failure;
        const auto events = service.events();
        const auto start = runInBackground(service.startTranscription(RecordingAttemptID(), {}));
        QVERIFY(waitUntil([&] { return start->done; }));
        QVERIFY(start->error);
        QCOMPARE(int(errorKind(start->error)), expected);
        QCOMPARE(service.state(), TranscriptionState::failed(failure.errorDescription()));
        QCOMPARE(bufferedEvents(events),
                 QList<TranscriptionEvent>{TranscriptionEvent::error(failure.errorDescription())});
        QCOMPARE(service.currentRecordingAttemptID(), std::optional<RecordingAttemptID>());
        QCOMPARE(service.audioStartRecordOwner(), std::optional<RecordingAttemptID>());
    }

    void aRefusedConfirmationCancelsTheAttempt() {
        ServiceHarness harness;
        auto& service = harness.service();
        const auto events = service.events();
        const RecordingAttemptID attempt;
        TestSupport::await(
            service.startTranscription(attempt, []() -> QCoro::Task<bool> { co_return false; }));
        QCOMPARE(service.state(), TranscriptionState::idle());
        QCOMPARE(service.currentRecordingAttemptID(), std::optional<RecordingAttemptID>());
        QCOMPARE(harness.recorder->cancelCount, 1);
        QVERIFY(events->isFinished());
        QCOMPARE(harness.clients.size(), 0);
    }

    void aMissingChunkStreamFailsTheStart() {
        ServiceHarness harness;
        auto& service = harness.service();
        harness.recorder->offersChunkStream = false;
        try {
            TestSupport::await(service.startTranscription(RecordingAttemptID(), {}));
            QFAIL("the start did not fail");
        } catch (const TranscriptionError& error) {
            QCOMPARE(error.kind(), TranscriptionError::Kind::recordingFailed);
            QCOMPARE(error.message(), QStringLiteral("Failed to create PCM chunk stream"));
        }
        QCOMPARE(service.state(), TranscriptionState::idle());
    }

    void theServiceDeletedMidStart_data() {
        QTest::addColumn<QString>("during");
        QTest::newRow("capture start") << "capture";
        QTest::newRow("confirmation") << "confirmation";
        QTest::newRow("connect") << "connect";
    }

    void theServiceDeletedMidStart() {
        QFETCH(QString, during);
        ServiceHarness harness;
        harness.scriptReadySession();
        auto gate = std::make_shared<CommonKit::Completion<bool>>();
        LLMTranscriptionService::CaptureConfirmation confirmation;
        if (during == QLatin1String("capture"))
            harness.recorder->startGate = gate;
        else if (during == QLatin1String("connect"))
            harness.connectGate = gate;
        else
            confirmation = [gate]() -> QCoro::Task<bool> {
                co_return co_await CommonKit::awaitCompletion(gate);
            };
        const auto start =
            runInBackground(harness.service().startTranscription(RecordingAttemptID(), confirmation));
        QVERIFY(waitUntil([&] {
            return during == QLatin1String("connect") ? harness.clients.size() == 1
                                                      : harness.recorder->startCount == 1;
        }));
        settlePendingWork();
        QVERIFY(!start->done);
        harness.deleteService();
        gate->resolve(true);
        QVERIFY(waitUntil([&] { return start->done; }));
        QVERIFY(!start->error);
        settlePendingWork();
    }
};

ORVO_TEST_MAIN(tst_TranscriptionServiceAttempts)
#include "tst_TranscriptionServiceAttempts.moc"
