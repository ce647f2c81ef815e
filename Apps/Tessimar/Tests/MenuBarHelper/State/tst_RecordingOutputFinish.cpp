#include "ManualCaptureStopClock.h"
#include "OutputSessionUnderTest.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/RecordingAudioHelperRestartRequest.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <MainProgramLink/MainAppLink.h>
#include <Services/RecordingAudioHelperRestartRequester.h>
#include <Services/RecordingOutputMuteController.h>
#include <State/MenuBarAppState.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using TessimarCore::AudioCaptureStopReceipt;
using Authority = AudioCaptureStopReceipt::CompletionAuthority;
using namespace OutputTesting;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using Action = MenuBarAppState::RecordingAudioRecoveryAction;

namespace {

enum class Receipt { none, alreadyComplete, completesAt1900, neverCompletes, abandonedThenConfirmed };

std::shared_ptr<AudioCaptureStopReceipt> makeReceipt(Receipt kind) {
    if (kind == Receipt::none)
        return nullptr;
    auto receipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), false);
    if (kind == Receipt::alreadyComplete)
        receipt->complete(Authority::recorderLifecycle);
    if (kind == Receipt::abandonedThenConfirmed) {
        receipt->transferCompletionToAbandonedWorker();
        receipt->complete(Authority::abandonedWorker);
    }
    return receipt;
}

} // namespace

Q_DECLARE_METATYPE(Receipt)
Q_DECLARE_METATYPE(std::optional<Action>)

class tst_RecordingOutputFinish : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        // Bus names and a shared suite of this program's own; the stand-in main program is the one found.
        useIdentityOfItsOwn(QStringLiteral("outputfinish"));
        qputenv(MainAppLink::mainAppExecutableVariable, ORVO_HELPER_STUB_MAIN_APP);
    }

    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        QFile::remove(stubMainAppLaunchesFile());
        AppConfig::sharedDefaults()->removeObject(OrvoKeyboard::RecordingAudioHelperRestartRequest::key);
    }

    // The output is finished only once the capture stop is confirmed; otherwise, and after a confirmed
    // stop of an abandoned start, the helper's replacement is asked for. Real receipts, waited for on a
    // clock the test moves.
    void finishDecision_data() {
        QTest::addColumn<Receipt>("receipt");
        QTest::addColumn<bool>("stopUnknown");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<QString>("errorLine");
        const QString late = QStringLiteral(
            "AUHAL cleanup did not confirm within the restart grace; requesting Helper restart");
        const QString abandoned =
            QStringLiteral("AUHAL start was abandoned; replacing Helper after confirmed cleanup");
        const QString unavailable =
            QStringLiteral("Capture stop receipt is unavailable; requesting Helper restart");
        QTest::newRow("no receipt, stop known")
            << Receipt::none << false << QStringList{"stopUnknown", "finishOutput"} << true << QString();
        QTest::newRow("no receipt, still capturing")
            << Receipt::none << true << QStringList{"stopUnknown", "restart"} << false << unavailable;
        QTest::newRow("receipt already complete")
            << Receipt::alreadyComplete << true << QStringList{"finishOutput"} << true << QString();
        QTest::newRow("completes at 1.9 s")
            << Receipt::completesAt1900 << true << QStringList{"finishOutput"} << true << QString();
        QTest::newRow("incomplete at 2 s")
            << Receipt::neverCompletes << false << QStringList{"restart"} << false << late;
        QTest::newRow("abandoned start, confirmed")
            << Receipt::abandonedThenConfirmed << false << QStringList{"finishOutput", "restart"} << true
            << abandoned;
    }
    void finishDecision() {
        QFETCH(Receipt, receipt);
        QFETCH(bool, stopUnknown);
        const auto log = TestSupport::CapturingLog::install();
        std::shared_ptr<AudioCaptureStopReceipt> stopReceipt;
        if (receipt != Receipt::none)
            stopReceipt = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), false);
        if (receipt == Receipt::alreadyComplete)
            stopReceipt->complete(Authority::recorderLifecycle);
        if (receipt == Receipt::abandonedThenConfirmed) {
            stopReceipt->transferCompletionToAbandonedWorker();
            stopReceipt->complete(Authority::abandonedWorker);
        }

        const auto clock = std::make_shared<ManualCaptureStopClock>();
        QStringList calls;
        QCoro::Task<bool> decision = RecordingAudio::finishOutputAfterCaptureStop(
            stopReceipt,
            [clock](std::shared_ptr<AudioCaptureStopReceipt> waited) {
                return RecordingAudio::waitForCaptureStop(std::move(waited), 2s, clock);
            },
            [&calls, stopUnknown] {
                calls << QStringLiteral("stopUnknown");
                return stopUnknown;
            },
            [&calls]() -> QCoro::Task<> {
                calls << QStringLiteral("finishOutput");
                co_return;
            },
            [&calls] { calls << QStringLiteral("restart"); });

        if (receipt == Receipt::completesAt1900) {
            clock->advance(1900ms);
            QVERIFY(calls.isEmpty());
            stopReceipt->complete(Authority::recorderLifecycle);
            clock->advance(25ms);
        } else if (receipt == Receipt::neverCompletes) {
            clock->advance(1975ms);
            QVERIFY(calls.isEmpty()); // still waiting a poll before the grace ends
            clock->advance(25ms);
        }
        QCOMPARE(clock->sleeperCount(), std::size_t(0));
        QTEST(TestSupport::await(std::move(decision)), "finished");
        QTEST(calls, "calls");
        QFETCH(QString, errorLine);
        for (const QString& line :
             {QStringLiteral(
                  "AUHAL cleanup did not confirm within the restart grace; requesting Helper restart"),
              QStringLiteral("AUHAL start was abandoned; replacing Helper after confirmed cleanup"),
              QStringLiteral("Capture stop receipt is unavailable; requesting Helper restart")})
            QCOMPARE(log->count(line), line == errorLine ? 1 : 0);
    }

    // The session's finish of one operation: it tells the worker that capture stopped only once that is
    // confirmed, gives up the operation and its input unless a newer one took their place, refreshes the
    // recovery offer, and otherwise has the helper replaced.
    void sessionFinish_data() {
        QTest::addColumn<Receipt>("receipt");
        QTest::addColumn<bool>("workerStillCaptures");
        QTest::addColumn<bool>("newerOperation");
        QTest::addColumn<bool>("mainAppRuns");
        QTest::addColumn<bool>("outputFinished");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<std::optional<Action>>("action");
        const std::optional<Action> none;
        const std::optional<Action> restart = Action::restartOrvoAudio;
        QTest::newRow("complete at 1.9 s")
            << Receipt::completesAt1900 << true << false << false << true << false << none;
        QTest::newRow("incomplete at 2 s, main program runs")
            << Receipt::neverCompletes << false << false << true << false << true << restart;
        QTest::newRow("incomplete at 2 s, none runs")
            << Receipt::neverCompletes << false << false << false << false << true << restart;
        // The status refreshed after the finish replaces the restart offer; the helper quits anyway.
        QTest::newRow("abandoned start: finished, then replaced")
            << Receipt::abandonedThenConfirmed << false << false << false << true << true << none;
        QTest::newRow("no receipt, worker still capturing")
            << Receipt::none << true << false << true << false << true << restart;
        QTest::newRow("no receipt, worker done")
            << Receipt::none << false << false << false << true << false << none;
        QTest::newRow("newer operation survives")
            << Receipt::completesAt1900 << false << true << false << true << false << none;
    }
    void sessionFinish() {
        QFETCH(Receipt, receipt);
        QFETCH(bool, workerStillCaptures);
        QFETCH(bool, newerOperation);
        QFETCH(bool, mainAppRuns);
        QFETCH(bool, outputFinished);
        QFETCH(bool, restart);
        std::unique_ptr<InterProcessChannel> mainProgram;
        std::unique_ptr<QSignalSpy> heard;
        if (mainAppRuns) {
            mainProgram = std::make_unique<InterProcessChannel>(InterProcessChannel::Role::mainApplication,
                                                                privateConnection(QStringLiteral("main")));
            QVERIFY(mainProgram->isRegistered());
            heard = std::make_unique<QSignalSpy>(mainProgram.get(), &InterProcessChannel::received);
        }
        SessionUnderTest test;
        const QUuid id = QUuid::createUuid();
        const auto finished = operation(id);
        test.begin(finished);
        if (workerStillCaptures)
            test.worker->capturingOperation = id;
        const auto stopReceipt = makeReceipt(receipt);

        test.session->recordingAudio().scheduleFinish(id, stopReceipt);
        QVERIFY(test.hasHandle(id));
        const auto newer = operation(QUuid::createUuid());
        if (newerOperation)
            test.begin(newer);
        if (receipt == Receipt::completesAt1900 || receipt == Receipt::neverCompletes) {
            QTRY_COMPARE(test.clock->sleeperCount(), std::size_t(1)); // the task started and waits
            test.clock->advance(1900ms);
            if (receipt == Receipt::completesAt1900)
                stopReceipt->complete(Authority::recorderLifecycle);
            test.clock->advance(100ms);
        }
        QTRY_VERIFY(!test.hasHandle(id));

        const QString stopCall =
            QStringLiteral("captureDidStop ") + ScriptedRecordingOutputMuteWorker::idText(id);
        QCOMPARE(test.count(stopCall), outputFinished ? 1 : 0);
        QCOMPARE(test.count(QStringLiteral("recoveryStatus")), outputFinished ? 1 : 0);
        if (newerOperation) {
            QCOMPARE(test.session->recordingAudio().operation(), std::optional(newer));
            QCOMPARE(test.session->transcriptionService().preparedInput(), std::optional(newer.input));
        } else if (outputFinished) {
            QVERIFY(!test.session->recordingAudio().operation());
            QVERIFY(!test.session->transcriptionService().preparedInput());
        } else {
            // Left for the next run's recovery.
            QCOMPARE(test.session->recordingAudio().operation(), std::optional(finished));
            QCOMPARE(test.session->transcriptionService().preparedInput(), std::optional(finished.input));
        }
        QTEST(test.session->recordingAudioRecoveryAction(), "action");
        QCOMPARE(test.session->recordingAudio().helperRestartRequested(), restart);

        if (!restart) {
            QTest::qWait(
                2 * int(std::chrono::milliseconds(RecordingAudioHelperRestartRequester::quitDelay).count()));
            QCOMPARE(*test.quits, 0);
            return;
        }
        QCOMPARE(*test.quits, 0); // a quarter of a second later
        QTRY_COMPARE(*test.quits, 1);
        CommonSettings::UserDefaults reader(AppConfig::sharedDefaults()->filePath());
        QCOMPARE(reader.object(OrvoKeyboard::RecordingAudioHelperRestartRequest::key), QVariant(true));
        if (heard) {
            QTRY_COMPARE(heard->size(), 1);
            QCOMPARE(heard->first().at(0).toString(), AppConfig::restartMenuBarHelperForAudioNotification());
            QCOMPARE(stubMainAppLaunches(), 0);
        } else {
            QTRY_COMPARE(stubMainAppLaunches(), 1);
        }
    }

    // Two finishes that both end in a restart request replace the helper once: one message, one quit.
    void restartOncePerProcess() {
        InterProcessChannel mainProgram(InterProcessChannel::Role::mainApplication,
                                        privateConnection(QStringLiteral("main")));
        QSignalSpy heard(&mainProgram, &InterProcessChannel::received);
        SessionUnderTest test;
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        test.worker->capturingOperation = first;
        test.session->recordingAudio().scheduleFinish(first, nullptr);
        test.session->recordingAudio().scheduleFinish(second, makeReceipt(Receipt::neverCompletes));
        QTRY_COMPARE(test.clock->sleeperCount(), std::size_t(1));
        test.clock->advance(2000ms);
        QTRY_VERIFY(test.session->recordingAudio().finishHandles().isEmpty());
        QTRY_COMPARE(*test.quits, 1);
        QTRY_COMPARE(heard.size(), 1);
        QTest::qWait(300);
        QCOMPARE(*test.quits, 1);
        QCOMPARE(heard.size(), 1);
    }

    // A second schedule for an operation whose finish runs starts nothing and drops its receipt; the
    // clean-up removes only the handle carrying its own token.
    void oneFinishPerOperationAndHandlesByToken() {
        SessionUnderTest test;
        const QUuid id = QUuid::createUuid();
        test.begin(operation(id));
        test.session->recordingAudio().scheduleFinish(id, makeReceipt(Receipt::neverCompletes));
        const RecordingOutputFinishHandle first = test.session->recordingAudio().finishHandles().value(id);
        test.session->recordingAudio().scheduleFinish(id, makeReceipt(Receipt::alreadyComplete));
        QCOMPARE(test.session->recordingAudio().finishHandles().value(id), first);
        QCOMPARE(test.session->recordingAudio().finishHandles().size(), 1);
        QTRY_COMPARE(test.clock->sleeperCount(), std::size_t(1)); // one task waits, on the first receipt

        // Another scheduling's handle took the entry meanwhile: this task must leave it.
        const RecordingOutputFinishHandle later{QUuid::createUuid(), CommonKit::TaskHandle()};
        test.session->recordingAudio().updateFinishHandles(
            [&](QHash<QUuid, RecordingOutputFinishHandle>& handles) { handles.insert(id, later); });
        test.clock->advance(2000ms);
        QTRY_VERIFY(first.task.isFinished());
        QCOMPARE(test.session->recordingAudio().finishHandles().value(id), later);
        QCOMPARE(
            test.count(QStringLiteral("captureDidStop ") + ScriptedRecordingOutputMuteWorker::idText(id)), 0);
    }

    // A session that goes away while its finish waits: the worker still hears of the confirmed stop, and
    // nothing that needs the session runs.
    void sessionGoneDuringFinish() {
        SessionUnderTest test;
        const QUuid id = QUuid::createUuid();
        test.begin(operation(id));
        const auto stopReceipt = makeReceipt(Receipt::neverCompletes);
        test.session->recordingAudio().scheduleFinish(id, stopReceipt);
        const RecordingOutputFinishHandle handle = test.session->recordingAudio().finishHandles().value(id);
        QTRY_COMPARE(test.clock->sleeperCount(), std::size_t(1));
        test.session.reset();
        stopReceipt->complete(Authority::recorderLifecycle);
        test.clock->advance(25ms);
        QTRY_VERIFY(handle.task.isFinished());
        QCOMPARE(test.worker->calls, QStringList{QStringLiteral("captureDidStop ") +
                                                 ScriptedRecordingOutputMuteWorker::idText(id)});
    }
};

ORVO_TEST_MAIN(tst_RecordingOutputFinish)
#include "tst_RecordingOutputFinish.moc"
