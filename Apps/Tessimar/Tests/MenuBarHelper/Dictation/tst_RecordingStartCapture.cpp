#include "HeldRecordingSession.h"
#include "LoggedTestCase.h"
#include "ManualCaptureStopClock.h"
#include "ManualSleeps.h"
#include "ScriptedRecordingOutputMuteWorker.h"
#include "SessionFixture.h"
#include "TranscriptionServiceFixture.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonLLM/LLMClient.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournalError.h>
#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Transcription/BackgroundRefinementContext.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QTemporaryDir>
#include <QTest>

#include <Dictation/DictationCancellation.h>
#include <Dictation/DictationCapture.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationRefinement.h>
#include <Dictation/DictationStart.h>
#include <Dictation/RecordingStart.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Services/RecordingOutputMuteController.h>
#include <State/MenuBarAppState.h>
#include <memory>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::AppStateMachine;
using TessimarCore::RecordingAttemptID;
using Testing::contextOf;
using Testing::HeldSession;
using Testing::refuseInput;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::RecordingOutputProtectionError::Code)
Q_DECLARE_METATYPE(TessimarCore::AppFatalError)

namespace {

QString outputProtectionFailed() {
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("error.outputProtectionFailed"));
}
QString outputRecoveryPending() {
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("error.outputProtectionRecoveryPending"));
}

} // namespace

class tst_RecordingStartCapture : public Testing::LoggedTestCase {
    Q_OBJECT

private Q_SLOTS:
    // Each way the confirmation refuses a capture, what it logs and whether it hands the output back.
    void localCaptureRefusals_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("finish");
        QTest::newRow("attempt no longer current") << "invalidated"
                                                   << "stage=local_capture" << false;
        QTest::newRow("another dictation") << "dictation"
                                           << "Ignoring local capture start for stale app session" << false;
        QTest::newRow("preparation not current")
            << "generation"
            << "Ignoring local capture start for stale preparation generation" << true;
        QTest::newRow("preparation not current, operation replaced")
            << "generation, other operation"
            << "Ignoring local capture start for stale preparation generation" << false;
        QTest::newRow("capture accepted already") << "accepted"
                                                  << "" << true;
        QTest::newRow("no operation of this start")
            << "no operation"
            << "Ignoring local capture start without its prepared audio operation" << false;
        QTest::newRow("barrier failed")
            << "barrier"
            << "Post-start output protection failed; stopping capture error=" << true;
        QTest::newRow("cancelled during the barrier") << "cancel in barrier"
                                                      << "" << true;
    }
    void localCaptureRefusals() {
        QFETCH(QString, situation);
        QFETCH(QString, logged);
        QFETCH(bool, finish);
        HeldSession held;
        const std::shared_ptr<RecordingStart> start = held.heldStartWithOperation();
        const QUuid operationID = *start->startedOperationID;
        if (situation == "invalidated")
            QVERIFY(held.session->starting().attemptController().invalidate(start->attemptID));
        if (situation == "dictation")
            held.session->beginDictation();

        if (situation.startsWith("generation"))
            ++start->preparationGeneration;
        if (situation.endsWith("other operation"))
            held.session->recordingAudio().updateOperation(
                [](RecordingAudio::Operation& operation) { operation.id = QUuid::createUuid(); });
        if (situation == "accepted")
            QVERIFY(held.session->starting().attemptController().acceptLocalCapture(start->attemptID));
        if (situation == "no operation")
            start->startedOperationID.reset();
        if (situation == "barrier")
            held.worker->barrier = []() -> QCoro::Task<> {
                throw RecordingOutputProtectionError(RecordingOutputProtectionError::Code::noDefaultOutput);
                co_return;
            };
        if (situation == "cancel in barrier")
            held.worker->barrier = [&held]() -> QCoro::Task<> {
                held.machine().send(AppEvent::EscapeKeyDown{});
                co_return;
            };

        int failures = 0;
        const QObject counting; // ends the count before the session goes
        connect(&held.machine(), &AppStateMachine::statePublished, &counting,
                [&failures](const AppState& state) { failures += state.is<AppState::Failure>() ? 1 : 0; });
        QVERIFY(!TestSupport::await(held.session->capture().confirmLocalCaptureStarted(start)));
        QVERIFY(!start->localCaptureConfirmed);
        if (!logged.isEmpty())
            QCOMPARE(m_log->countContaining(logged), 1);
        QCOMPARE(held.finishScheduled(operationID), finish);
        if (finish)
            QTRY_VERIFY(held.worker->calls.contains(QStringLiteral("captureDidStop ") +
                                                    ScriptedRecordingOutputMuteWorker::idText(operationID)));
        QVERIFY(!held.worker->calls.contains(QStringLiteral("captureDidStart ") +
                                             ScriptedRecordingOutputMuteWorker::idText(operationID)) ||
                situation == "cancel in barrier");
        // Only a failed barrier fails the start, once; the output is handed back once.
        QCOMPARE(failures, situation == "barrier" ? 1 : 0);
        if (finish)
            QCOMPARE(held.worker->calls.count(QStringLiteral("captureDidStop ") +
                                              ScriptedRecordingOutputMuteWorker::idText(operationID)),
                     1);
        if (situation == "barrier") {
            QCOMPARE(
                held.machine().state(),
                AppState(AppState::Failure{AppFatalError::TranscriptionFailed{outputProtectionFailed()}}));
        } else if (situation != "cancel in barrier" && situation != "invalidated") {
            QVERIFY(held.machine().state().isInitializing());
        }
    }

    // A failed barrier hands the output back once the capture that ran when the confirmation began has
    // stopped, not on the receipt the recorder answers after the barrier: until that capture is known to
    // be gone, other audio must not play into it.
    void barrierFailureFinishesOnTheEarlierCapture() {
        using TessimarCore::AudioCaptureStopReceipt;
        const auto recorder = std::make_shared<FakeRecorder>();
        const auto earlier = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), false);
        const auto later = std::make_shared<AudioCaptureStopReceipt>(QUuid::createUuid(), true);
        recorder->stopReceipt = earlier;
        HeldSession held(refuseInput(), [&](MenuBarAppState::Collaborators& collaborators) {
            collaborators.transcriptionService = std::make_shared<TessimarCore::LLMTranscriptionService>(
                CommonLLM::LLMClient::shared(), recorder,
                [] { return std::shared_ptr<TessimarCore::TranscriptionStreamingClient>(); });
        });
        const auto clock = std::make_shared<ManualCaptureStopClock>();
        held.session->recordingAudio().setCaptureStopClock(clock);
        const std::shared_ptr<RecordingStart> start = held.heldStartWithOperation();
        held.worker->barrier = [recorder, later]() -> QCoro::Task<> {
            recorder->stopReceipt = later;
            throw RecordingOutputProtectionError(RecordingOutputProtectionError::Code::noDefaultOutput);
            co_return;
        };

        QVERIFY(!TestSupport::await(held.session->capture().confirmLocalCaptureStarted(start)));
        QVERIFY(held.finishScheduled(*start->startedOperationID));
        const QString stopped = QStringLiteral("captureDidStop ") +
                                ScriptedRecordingOutputMuteWorker::idText(*start->startedOperationID);
        QTRY_COMPARE(clock->sleeperCount(), std::size_t(1));
        clock->advance(std::chrono::milliseconds(500));
        QVERIFY(!held.worker->calls.contains(stopped));
        earlier->complete(AudioCaptureStopReceipt::CompletionAuthority::recorderLifecycle);
        clock->advance(std::chrono::milliseconds(25));
        QTRY_COMPARE(held.worker->calls.count(stopped), 1);
        QTRY_VERIFY(!held.finishScheduled(*start->startedOperationID));
    }

    // A post-start barrier that fails stops the recording with words about other audio output, never
    // about the microphone: a pending output recovery and a changing route keep the texts a start gives
    // them.
    void postStartProtectionFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<AppFatalError>("reported");
        const QString routeChanged = QStringLiteral("The audio device changed. Please try again.");
        QTest::newRow("a recovery the output waits for")
            << "recoveryBlocked"
            << AppFatalError(AppFatalError::TranscriptionFailed{outputRecoveryPending()});
        QTest::newRow("mute not confirmed")
            << "muteBarrierFailed"
            << AppFatalError(AppFatalError::TranscriptionFailed{outputProtectionFailed()});
        QTest::newRow("route changing")
            << "outputRouteTemporarilyUnavailable" << AppFatalError(AppFatalError::Unknown{routeChanged});
        QTest::newRow("journal unreadable")
            << "journal" << AppFatalError(AppFatalError::TranscriptionFailed{outputProtectionFailed()});
    }
    void postStartProtectionFailures() {
        QFETCH(QString, failure);
        QFETCH(AppFatalError, reported);
        HeldSession held;
        const std::shared_ptr<RecordingStart> start = held.heldStartWithOperation();
        held.worker->barrier = [failure]() -> QCoro::Task<> {
            using Code = RecordingOutputProtectionError::Code;
            if (failure == "journal")
                throw OutputMuteRecoveryJournalError(OutputMuteRecoveryJournalError::Code::insecureDirectory);
            throw RecordingOutputProtectionError(failure == "recoveryBlocked" ? Code::recoveryBlocked
                                                 : failure == "muteBarrierFailed"
                                                     ? Code::muteBarrierFailed
                                                     : Code::outputRouteTemporarilyUnavailable);
            co_return;
        };
        QVERIFY(!TestSupport::await(held.session->capture().confirmLocalCaptureStarted(start)));
        QCOMPARE(held.machine().state(), AppState(AppState::Failure{reported}));
        const QString message = reported.localizedDescription();
        QCOMPARE(held.session->errorMessage(), std::optional{message});
        QCOMPARE(held.session->overlayPresenter().overlay().popup,
                 std::optional{PopupContent::error(message)});
        QCOMPARE(held.session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QCOMPARE(held.session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QVERIFY(message != AppFatalError(AppFatalError::NoAudioInput{}).localizedDescription());
    }

    // Protection off, and an earlier recording left its output muted and owed with a journal that takes no
    // change: the recording starts all the same, on a real worker over a PulseAudio server.
    void aLeftoverRecoveryNeverStopsAnUnprotectedRecording() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        PulseTestSources::PrivateServer server(true);
        QVERIFY(server.isRunning());
        server.pactl({QStringLiteral("set-sink-mute"), QStringLiteral("privateoutput"), QStringLiteral("1")});
        const QTemporaryDir folder;
        const auto renamesFail = std::make_shared<bool>(false);
        OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live();
        calls.rename = [renamesFail, rename = calls.rename](const char* from, const char* to) {
            if (*renamesFail) {
                errno = EROFS;
                return -1;
            }
            return rename(from, to);
        };
        const auto journal = std::make_shared<OutputMuteRecoveryJournal>(
            folder.path() + QStringLiteral("/AudioRecovery"), calls);
        journal->replaceEntries(
            {{QUuid::createUuid(), QStringLiteral("privateoutput"), RecordingOutputRouteProfile::standard,
              false, OutputMuteRecoveryJournal::Phase::owned, 1000, 0}});
        *renamesFail = true;
        const auto worker = std::make_shared<ProtectedRecordingOutputMuteWorker>(
            ProtectedRecordingOutputMuteWorker::Dependencies{
                std::make_shared<TessimarCore::PulseRecordingOutputSystem>(
                    std::make_shared<TessimarCore::PulseAudioConnection>(server.address())),
                journal,
                RecordingOutputTiming{},
                RecordingOutputClock::continuous(),
                {}});
        HeldSession held(refuseInput(), [worker](MenuBarAppState::Collaborators& collaborators) {
            collaborators.recordingOutputController = std::make_shared<RecordingOutputMuteController>(worker);
            collaborators.recordingOutputProtectionEnabled = [] { return false; };
        });
        const std::shared_ptr<RecordingStart> start = held.heldStartWithOperation();
        const QUuid operationID = *start->startedOperationID;
        QVERIFY_THROWS_NO_EXCEPTION(TestSupport::await(
            worker->prepare({operationID, false, TessimarCore::AudioInputTransportClass::builtIn})));

        bool confirmed = false;
        QVERIFY_THROWS_NO_EXCEPTION(
            confirmed = TestSupport::await(held.session->capture().confirmLocalCaptureStarted(start)));
        QVERIFY(confirmed);
        QVERIFY(start->localCaptureConfirmed);
        QVERIFY(held.machine().state().is<AppState::AwaitingLongPressOrTap>());
        QCOMPARE(worker->operation()->phase, RecordingOutputMuteWorker::Phase::capturing);
        QCOMPARE(server.sinkMuted(QStringLiteral("privateoutput")), std::optional(true));
        QVERIFY_THROWS_NO_EXCEPTION(TestSupport::await(worker->captureDidStop(operationID)));
    }

    // An output other audio cannot be paused on is named by the notice of the recording that records
    // beside it: the worker's report reaches the recording's operation and the input it accepted.
    void anUnpausedOutputIsAnnounced() {
        HeldSession held;
        const std::shared_ptr<RecordingStart> start = held.heldStartWithOperation();
        const QUuid operationID = *start->startedOperationID;
        held.session->recordingAudio().updateOperation([](RecordingAudio::Operation& operation) {
            operation.input.deviceUID = QStringLiteral("builtin-mic");
            operation.input.deviceName = QStringLiteral("Built-in Microphone");
        });
        // As the start does before it prepares the protection.
        QCOMPARE(held.session->recordingAudio().controller()->worker(), held.worker);
        Q_EMIT held.worker->protectionSkipped(QUuid::createUuid(), QStringLiteral("another output"));
        Q_EMIT held.worker->protectionSkipped(operationID, QStringLiteral("platformoutput"));
        QTRY_VERIFY(held.session->recordingAudio().operation()->unpausedOutput);
        QCOMPARE(held.session->recordingAudio().operation()->unpausedOutput,
                 RecordingContextFingerprint::make(QStringLiteral("platformoutput")));

        QVERIFY(TestSupport::await(held.session->capture().confirmLocalCaptureStarted(start)));
        const std::optional<AcceptedRecordingInput> accepted =
            held.session->overlayPresenter().recordingContextNotices().acceptedRecordingInput();
        QVERIFY(accepted);
        QCOMPARE(accepted->unpausedOutput,
                 RecordingContextFingerprint::make(QStringLiteral("platformoutput")));
        const std::optional<RecordingContextNoticePresentation> shown =
            held.session->overlayPresenter().overlay().recordingContextNotice;
        QVERIFY(shown);
        QCOMPARE(shown->notice.visibleText, TessimarCore::LocalizedStrings::localized(QStringLiteral(
                                                "recordingContextNotice.otherAudioNotPaused")));
        QCOMPARE(shown->notice.style, RecordingContextNotice::Style::fallbackWarning);
    }

    // The confirmation that succeeds starts the recording once, publishes the input it accepted (when the
    // device has an identity) and starts the meters; a second call answers true and does nothing.
    void localCaptureConfirmedOnce_data() {
        QTest::addColumn<QString>("deviceUID");
        QTest::newRow("device with an identity") << "alsa_input.usb-Example_Mic-00.mono-fallback";
        QTest::newRow("device without an identity") << "";
    }
    void localCaptureConfirmedOnce() {
        QFETCH(QString, deviceUID);
        HeldSession held;
        const std::shared_ptr<RecordingStart> start = held.heldStartWithOperation();
        held.session->recordingAudio().updateOperation([&](RecordingAudio::Operation& operation) {
            operation.input.deviceUID = deviceUID;
            operation.input.deviceName = QStringLiteral("  Example\tUSB   Mic ");
            operation.input.transportClass = TessimarCore::AudioInputTransportClass::external;
            operation.input.selectedPreferenceKind =
                TessimarCore::AudioInputSelectionPreferenceKind::explicitDevice;
            operation.selectedDisplayName = QStringLiteral("Example USB Mic");
            operation.selectedDeviceFingerprint = RecordingContextFingerprint::make(deviceUID);
        });
        const QString id = ScriptedRecordingOutputMuteWorker::idText(*start->startedOperationID);
        QVERIFY(!held.session->overlayPresenter().elapsedTimeTimer());
        QVERIFY(TestSupport::await(held.session->capture().confirmLocalCaptureStarted(start)));
        const std::optional<AcceptedRecordingInput> accepted =
            held.session->overlayPresenter().recordingContextNotices().acceptedRecordingInput();
        QCOMPARE(accepted.has_value(), !deviceUID.isEmpty());
        if (accepted) {
            QCOMPARE(accepted->operationID, *start->startedOperationID);
            QCOMPARE(accepted->preparationGeneration, start->preparationGeneration);
            QCOMPARE(accepted->displayName, std::optional{QStringLiteral("Example USB Mic")});
            QCOMPARE(accepted->selectedDisplayName, std::optional{QStringLiteral("Example USB Mic")});
            QCOMPARE(accepted->kind, RecordingContextNoticeDeviceKind::usbOrExternal);
            QCOMPARE(accepted->effectiveDeviceFingerprint, *RecordingContextFingerprint::make(deviceUID));
            QCOMPARE(accepted->selectedDeviceFingerprint, RecordingContextFingerprint::make(deviceUID));
        }
        QVERIFY(held.session->overlayPresenter().elapsedTimeTimer());
        const std::shared_ptr<QTimer> meters = held.session->overlayPresenter().elapsedTimeTimer();
        QVERIFY(start->localCaptureConfirmed);
        QVERIFY(held.machine().state().is<AppState::AwaitingLongPressOrTap>());
        QCOMPARE(held.worker->calls, (QStringList{QStringLiteral("completePostStartBarrier ") + id,
                                                  QStringLiteral("captureDidStart ") + id}));
        QVERIFY(TestSupport::await(held.session->capture().confirmLocalCaptureStarted(start)));
        QCOMPARE(held.worker->calls.size(), 2);
        QCOMPARE(held.session->overlayPresenter().elapsedTimeTimer(), meters);
        QVERIFY(!held.finishScheduled(*start->startedOperationID));
        QVERIFY(!held.session->starting().attemptController().acceptLocalCapture(start->attemptID));
    }

    // Failures while the audio operation opens: shown, reported to the machine, and nothing left recorded.
    void audioOperationFailures_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("message");
        // A recording failure reads as the generic message, whatever the technical reason.
        const QString generic = QStringLiteral("Something went wrong. Please try again.");
        QTest::newRow("previous operation still held, no finish registered")
            << "previous"
            << "transcriptionFailed" << generic;
        QTest::newRow("no input resolved")
            << "none"
            << "noAudioInput" << AppFatalError(AppFatalError::NoAudioInput{}).localizedDescription();
        QTest::newRow("resolver failed") << "throws"
                                         << "transcriptionFailed" << generic;
    }
    void audioOperationFailures() {
        QFETCH(QString, cause);
        QFETCH(QString, reported);
        QFETCH(QString, message);
        auto resolutions = std::make_shared<int>(0);
        HeldSession held([cause,
                          resolutions](const QString&,
                                       const QUuid&) -> std::optional<TessimarCore::PreparedAudioInput> {
            ++*resolutions;
            if (cause == "throws")
                throw TessimarCore::TranscriptionError::recordingFailed(QStringLiteral("Device vanished"));
            return std::nullopt;
        });
        const QUuid previous = QUuid::createUuid();
        if (cause == "previous") {
            RecordingAudio::Operation operation;
            operation.id = previous;
            held.session->recordingAudio().setOperation(operation);
        }
        held.pressAndHoldAtSignIn();
        held.signedIn->resolve(true);
        QTRY_VERIFY(held.machine().state().is<AppState::Failure>());
        QCOMPARE(held.machine().state().get<AppState::Failure>()->kind.caseName(), reported);
        QCOMPARE(held.session->errorMessage(), std::optional{message});
        QCOMPARE(held.session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(held.session->overlayPresenter().overlay().popup &&
                held.session->overlayPresenter().overlay().popup->isError());
        // The microphone is resolved beside the gates, before the previous operation is found still held.
        QCOMPARE(*resolutions, 1);
        QVERIFY(held.session->recordingAudio().finishHandles().isEmpty());
        QVERIFY(held.worker->calls.isEmpty());
        QCOMPARE(held.session->recordingAudio().operation().has_value(), cause == "previous");
    }

    // Output protection that cannot be prepared fails the start with the user's words for it: a changing
    // output route asks to try again. The operation it recorded is handed to the output finish.
    void outputProtectionFailures_data() {
        QTest::addColumn<RecordingOutputProtectionError::Code>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<AppFatalError>("reported");
        const QString routeChanged = QStringLiteral("The audio device changed. Please try again.");
        const QString generic = QStringLiteral("Something went wrong. Please try again.");
        QTest::newRow("route changing")
            << RecordingOutputProtectionError::Code::outputRouteTemporarilyUnavailable << routeChanged
            << AppFatalError(AppFatalError::Unknown{routeChanged});
        QTest::newRow("no default output") << RecordingOutputProtectionError::Code::noDefaultOutput << generic
                                           << AppFatalError(AppFatalError::TranscriptionFailed{generic});
        QTest::newRow("a recovery the output waits for")
            << RecordingOutputProtectionError::Code::recoveryBlocked << outputRecoveryPending()
            << AppFatalError(AppFatalError::TranscriptionFailed{outputRecoveryPending()});
    }
    void outputProtectionFailures() {
        QFETCH(RecordingOutputProtectionError::Code, code);
        QFETCH(QString, message);
        QFETCH(AppFatalError, reported);
        HeldSession held([](const QString&, const QUuid& operationID) {
            TessimarCore::PreparedAudioInput input;
            input.operationID = operationID;
            input.deviceUID = QStringLiteral("test-mic");
            return std::optional{input};
        });
        held.worker->preparation = [code]() -> QCoro::Task<> {
            throw RecordingOutputProtectionError(code);
            co_return;
        };
        held.pressAndHoldAtSignIn();
        held.signedIn->resolve(true);
        QTRY_VERIFY(held.machine().state().is<AppState::Failure>());
        QCOMPARE(held.machine().state(), AppState(AppState::Failure{reported}));
        QCOMPARE(held.session->errorMessage(), std::optional{message});
        QCOMPARE(held.session->overlayPresenter().overlay().popup,
                 std::optional{PopupContent::error(message)});
        QCOMPARE(held.session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        const QString prepared = held.worker->calls.value(0);
        QVERIFY(prepared.startsWith(QStringLiteral("prepare ")));
        QTRY_VERIFY(
            held.worker->calls.contains(QStringLiteral("captureDidStop ") + prepared.section(' ', 1)));
        QTRY_VERIFY(!held.session->recordingAudio().operation());
    }
};

ORVO_TEST_MAIN(tst_RecordingStartCapture)
#include "tst_RecordingStartCapture.moc"
