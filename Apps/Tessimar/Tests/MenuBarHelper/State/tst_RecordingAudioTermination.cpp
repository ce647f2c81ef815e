#include "OutputSessionUnderTest.h"
#include "SessionFixture.h"

#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace OutputTesting;
using namespace std::chrono_literals;
using OrvoKeyboardHelper::Testing::recorderOn;
using OrvoKeyboardHelper::Testing::serviceRecordingWith;
using TessimarCore::AudioRecorder;
using TessimarCore::LLMTranscriptionService;

// Before the helper exits, a running capture is stopped and the output it protected restored only once
// the stop is confirmed; an unconfirmed stop leaves the operation to the next start-up's recovery. Real
// captures on private PulseAudio microphones; the 2 s grace runs on a clock the test moves.
class tst_RecordingAudioTermination : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        useIdentityOfItsOwn(QStringLiteral("termination"));
    }

    void captureStopConfirmed() {
        PulseTestSources::TestMicrophone microphone(QStringLiteral("termination"));
        QVERIFY(microphone.isLoaded());
        auto recorder = recorderOn(microphone.sourceName());
        AudioRecorder* capture = recorder.get();
        SessionUnderTest test(serviceRecordingWith(std::move(recorder)));
        TestSupport::await(capture->startStreaming());
        QVERIFY(capture->isStreaming());
        const auto receipt = capture->captureStopReceipt();
        QVERIFY(!receipt->isComplete());
        const QUuid id = QUuid::createUuid();
        test.begin(operation(id));

        QCoro::Task<> termination = test.session->recordingAudio().prepareForTermination();
        QVERIFY(!capture->isStreaming()); // the capture is stopped first
        TestSupport::await(receipt->wait());
        if (test.clock->sleeperCount() > 0)
            test.clock->advance(25ms); // the next look at the receipt
        TestSupport::await(std::move(termination));

        QCOMPARE(test.worker->calls, QStringList{QStringLiteral("finishForTermination ") +
                                                 ScriptedRecordingOutputMuteWorker::idText(id)});
        QVERIFY(!test.session->recordingAudio().operation());
        QVERIFY(!test.session->transcriptionService().preparedInput());
    }

    // A start stuck on a frozen server is abandoned with its receipt incomplete: the termination gives up
    // after the grace and leaves the operation and its input for the recovery of the next run.
    void captureStopNeverConfirmed() {
        PulseTestSources::PrivateServer server;
        QVERIFY(server.isRunning());
        AudioRecorder::Dependencies dependencies;
        dependencies.connection = std::make_shared<TessimarCore::PulseAudioConnection>(server.address());
        dependencies.startTimeout = 500ms;
        auto recorder = std::make_unique<AudioRecorder>(AudioRecorder::Format::ogg, dependencies);
        AudioRecorder* capture = recorder.get();
        SessionUnderTest test(serviceRecordingWith(std::move(recorder)));
        server.freeze();
        QVERIFY_THROWS_EXCEPTION(TessimarCore::AudioRecorderError,
                                 TestSupport::await(capture->startStreaming()));
        const auto receipt = capture->captureStopReceipt();
        QVERIFY(!receipt->isComplete());
        const QUuid id = QUuid::createUuid();
        const auto abandoned = operation(id);
        test.begin(abandoned);

        QCoro::Task<> termination = test.session->recordingAudio().prepareForTermination();
        test.clock->advance(1975ms);
        QCOMPARE(test.clock->sleeperCount(), std::size_t(1)); // still waiting within the grace
        test.clock->advance(25ms);
        QCOMPARE(test.clock->sleeperCount(), std::size_t(0));
        TestSupport::await(std::move(termination));

        QVERIFY(test.worker->calls.isEmpty());
        QCOMPARE(test.session->recordingAudio().operation(), std::optional(abandoned));
        QCOMPARE(test.session->transcriptionService().preparedInput(), std::optional(abandoned.input));

        // The server wakes: the abandoned worker releases the device and confirms the stop.
        server.thaw();
        TestSupport::await(receipt->wait(), 30s);
    }

    // Without an operation only the immediate restoration runs.
    void noOperation() {
        SessionUnderTest test;
        TestSupport::await(test.session->recordingAudio().prepareForTermination());
        QCOMPARE(test.worker->calls, QStringList{QStringLiteral("restoreConfirmedCaptureImmediately")});
    }
};

ORVO_TEST_MAIN(tst_RecordingAudioTermination)
#include "tst_RecordingAudioTermination.moc"
