#include "OutputSessionUnderTest.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/RecordingAudioHelperRestartRequest.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace OutputTesting;
using Action = MenuBarAppState::RecordingAudioRecoveryAction;
using Status = RecordingOutputRecoveryStatus;

Q_DECLARE_METATYPE(std::optional<Action>)

namespace {

bool failedForNoInput(const TessimarCore::AppState& state) {
    const auto* failure = std::get_if<TessimarCore::AppState::Failure>(&state.value());
    return failure &&
           failure->kind == TessimarCore::AppFatalError(TessimarCore::AppFatalError::NoAudioInput{});
}

} // namespace

// What the popover offers about outputs left muted, what carrying it out does, the start-up recovery,
// and the session's reaction to a lost output protection.
class tst_RecordingAudioRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        useIdentityOfItsOwn(QStringLiteral("audiorecovery"));
    }

    void cleanup() {
        OrvoKeyboard::AppConfig::sharedDefaults()->removeObject(
            OrvoKeyboard::RecordingAudioHelperRestartRequest::key);
    }

    // Each status has its action; a status replaces even a pending restart offer, and a repeated status
    // notifies the popover once.
    void statusToAction_data() {
        QTest::addColumn<std::optional<Action>>("before");
        QTest::addColumn<Status>("status");
        QTest::addColumn<std::optional<Action>>("after");
        QTest::addColumn<int>("notifications");
        const std::optional<Action> none;
        QTest::newRow("none") << none << Status::none << none << 0;
        QTest::newRow("recoverable") << none << Status::recoverable
                                     << std::optional(Action::restoreSystemAudio) << 1;
        QTest::newRow("blocked evidence")
            << none << Status::blockedEvidence << std::optional(Action::reviewRecoveryEvidence) << 1;
        QTest::newRow("capacity blocked")
            << none << Status::capacityBlocked << std::optional(Action::reviewRecoveryCapacity) << 1;
        QTest::newRow("none replaces the restart offer")
            << std::optional(Action::restartOrvoAudio) << Status::none << none << 1;
    }
    void statusToAction() {
        QFETCH(std::optional<Action>, before);
        QFETCH(Status, status);
        SessionUnderTest test;
        test.session->recordingAudio().setRecoveryAction(before);
        QSignalSpy changed(test.session.get(), &MenuBarAppState::recordingAudioRecoveryActionChanged);
        test.session->recordingAudio().applyRecoveryStatus(status);
        test.session->recordingAudio().applyRecoveryStatus(status);
        QTEST(test.session->recordingAudioRecoveryAction(), "after");
        QTEST(int(changed.size()), "notifications");
    }

    // The worker's own report of a new status reaches the popover too.
    void workerReportsStatus() {
        SessionUnderTest test;
        test.session->recordingAudio().controller();
        Q_EMIT test.worker->recoveryStatusChanged(Status::recoverable);
        QTRY_COMPARE(test.session->recordingAudioRecoveryAction(), std::optional(Action::restoreSystemAudio));
    }

    // Restoring clears the offer at once and then offers what the worker still reports; the review actions
    // change nothing; the restart offer asks for the helper's replacement.
    void performAction_data() {
        QTest::addColumn<Action>("offered");
        QTest::addColumn<Status>("statusAfter");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<std::optional<Action>>("after");
        QTest::addColumn<bool>("restartRequested");
        const QStringList restore{"restoreConfirmedCaptureImmediately", "recoveryStatus"};
        QTest::newRow("restore, outputs remain")
            << Action::restoreSystemAudio << Status::recoverable << restore
            << std::optional(Action::restoreSystemAudio) << false;
        QTest::newRow("restore, all restored")
            << Action::restoreSystemAudio << Status::none << restore << std::optional<Action>() << false;
        QTest::newRow("review evidence") << Action::reviewRecoveryEvidence << Status::none << QStringList()
                                         << std::optional(Action::reviewRecoveryEvidence) << false;
        QTest::newRow("review capacity") << Action::reviewRecoveryCapacity << Status::none << QStringList()
                                         << std::optional(Action::reviewRecoveryCapacity) << false;
        QTest::newRow("restart") << Action::restartOrvoAudio << Status::none << QStringList()
                                 << std::optional(Action::restartOrvoAudio) << true;
    }
    void performAction() {
        QFETCH(Action, offered);
        QFETCH(Status, statusAfter);
        QFETCH(QStringList, calls);
        SessionUnderTest test;
        test.worker->status = statusAfter;
        test.session->recordingAudio().setRecoveryAction(offered);
        test.session->recordingAudio().performRecoveryAction();
        if (offered == Action::restoreSystemAudio)
            QVERIFY(!test.session->recordingAudioRecoveryAction());
        QTRY_COMPARE(test.worker->calls, calls);
        QTEST(test.session->recordingAudioRecoveryAction(), "after");
        QTEST(test.session->recordingAudio().helperRestartRequested(), "restartRequested");
        if (test.session->recordingAudio().helperRestartRequested())
            QTRY_COMPARE(*test.quits, 1);
    }

    // Discarding blocked evidence leaves the offer as it is until the refreshed status decides.
    void discardEvidence() {
        SessionUnderTest test;
        test.session->recordingAudio().setRecoveryAction(Action::reviewRecoveryEvidence);
        test.worker->status = Status::recoverable;
        test.session->recordingAudio().discardBlockedRecoveryEvidence();
        QCOMPARE(test.session->recordingAudioRecoveryAction(), std::optional(Action::reviewRecoveryEvidence));
        QTRY_COMPARE(test.session->recordingAudioRecoveryAction(), std::optional(Action::restoreSystemAudio));
        QCOMPARE(test.worker->calls, (QStringList{"discardBlockedRecoveryEvidence", "recoveryStatus"}));
    }

    // At start-up the outputs an earlier run left muted are recovered and what remains is offered.
    void startUpRecovery() {
        SessionUnderTest test;
        test.worker->status = Status::recoverable;
        TestSupport::await(test.session->recordingAudio().prepareRecovery());
        QCOMPARE(test.worker->calls, QStringList{"recoverForStartUp"});
        QCOMPARE(test.session->recordingAudioRecoveryAction(), std::optional(Action::restoreSystemAudio));
    }

    // Only the current operation's loss counts. It ends the transcription and schedules the finish; the
    // machine hears of it only for the session and preparation the operation belongs to.
    void protectionLost_data() {
        QTest::addColumn<bool>("currentOperation");
        QTest::addColumn<bool>("sameSession");
        QTest::addColumn<bool>("sameGeneration");
        QTest::addColumn<bool>("finishScheduled");
        QTest::addColumn<bool>("failed");
        QTest::newRow("stale operation: nothing") << false << true << true << false << false;
        QTest::newRow("initializing, same preparation: failed") << true << true << true << true << true;
        QTest::newRow("initializing, other preparation") << true << true << false << true << false;
        QTest::newRow("older session") << true << false << true << true << false;
    }
    void protectionLost() {
        QFETCH(bool, currentOperation);
        QFETCH(bool, sameSession);
        QFETCH(bool, sameGeneration);
        SessionUnderTest test;
        TessimarCore::AppStateMachine& machine = test.session->stateMachine();
        machine.send(TessimarCore::AppEvent::PrimaryKeyDown{});
        QVERIFY(machine.state().isInitializing());
        const std::optional<quint64> generation = machine.activeRecordingPreparationGeneration();
        QVERIFY(generation);
        const QUuid id = QUuid::createUuid();
        // Another dictation's operation stays with the dictation that recorded it, gone by now.
        test.begin(operation(id, sameSession ? &test.session->dictation() : nullptr,
                             *generation + (sameGeneration ? 0 : 1)));
        const qint64 transcriptionToken = test.session->transcriptionService().sessionToken();
        // Called as the worker's report is delivered, before the interim start fails the preparation itself.
        test.session->handleRecordingOutputProtectionLost(currentOperation ? id : QUuid::createUuid());
        QFETCH(bool, finishScheduled);
        QCOMPARE(test.hasHandle(id), finishScheduled);
        // The transcription was cancelled exactly when the loss counted.
        QCOMPARE(test.session->transcriptionService().sessionToken() != transcriptionToken, finishScheduled);
        QFETCH(bool, failed);
        QCOMPARE(failedForNoInput(machine.state()), failed);
        // The idle recorder's receipt is complete: the finish tells the worker and gives up the operation.
        QTRY_VERIFY(!test.hasHandle(id));
        QCOMPARE(
            test.count(QStringLiteral("captureDidStop ") + ScriptedRecordingOutputMuteWorker::idText(id)),
            finishScheduled ? 1 : 0);
        QCOMPARE(test.session->recordingAudio().operation().has_value(), !finishScheduled);
    }

    // The worker's report reaches the session on a later turn of the main loop.
    void workerReportsProtectionLost() {
        SessionUnderTest test;
        const QUuid id = QUuid::createUuid();
        test.begin(operation(id, &test.session->dictation()));
        test.session->recordingAudio().controller();
        Q_EMIT test.worker->protectionLost(id);
        QVERIFY(!test.hasHandle(id));
        QTRY_VERIFY(test.worker->calls.contains(QStringLiteral("captureDidStop ") +
                                                ScriptedRecordingOutputMuteWorker::idText(id)));
    }
};

ORVO_TEST_MAIN(tst_RecordingAudioRecovery)
#include "tst_RecordingAudioRecovery.moc"
