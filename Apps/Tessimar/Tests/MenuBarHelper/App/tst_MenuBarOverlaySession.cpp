#include "SessionFixture.h"

#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <App/MenuBarOverlaySession.h>
#include <Dictation/ProcessingAttempts.h>
#include <Views/RecordingOverlayViewModel.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using TessimarCore::AppState;
using TessimarCore::AudioRecorder;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)

// The session seen through the overlay: what the overlay's view model shows follows the real session (the
// level of a real microphone, the error prompt as retry material arrives), and the pill's buttons reach
// the session's state machine.
class tst_MenuBarOverlaySession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { drainEvents(); }

    // Speech played into a private PulseAudio microphone moves the overlay's level bars through the
    // recorder, the transcription service and the session; silence brings them down again.
    void levelFollowsARealMicrophone() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        const QString speech = qEnvironmentVariable("ORVO_TEST_SPEECH_WAV");
        QVERIFY2(QFile::exists(speech), "the harness's speech fixture is missing");
        PulseTestSources::TestMicrophone microphone(QStringLiteral("overlaylevel"));
        QVERIFY(microphone.isLoaded());
        auto recorder = recorderOn(microphone.sourceName());
        AudioRecorder* capture = recorder.get();
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.transcriptionService = serviceRecordingWith(std::move(recorder));
        const auto session = makeSession(std::move(collaborators));
        MenuBarOverlaySession overlaySession(*session);
        RecordingOverlayViewModel view(&overlaySession);
        session->setIsRecording(true);
        session->overlayPresenter().setContainer(ContainerPhase::recordingHandsFree);
        session->overlayPresenter().startAudioLevelMonitoring();

        TestSupport::await(capture->startStreaming(false));
        QVERIFY(capture->isStreaming());
        QTest::qWait(400);
        QVERIFY2(view.waveform()->audioLevel() < 0.1f,
                 qPrintable(QString::number(view.waveform()->audioLevel())));
        float loudest = 0;
        {
            PulseTestSources::Playback playback(microphone.sinkName(), speech);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    loudest = std::max(loudest, view.waveform()->audioLevel());
                    return loudest > 0.3f;
                },
                20000));
            QCOMPARE(view.waveform()->audioLevel(), session->overlayPresenter().audioLevel());
            QVERIFY(playback.waitForFinished(30000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(view.waveform()->audioLevel() < 0.1f, 10000);
        capture->stopStreaming();
        session->overlayPresenter().stopAudioLevelMonitoring();
        QCOMPARE(view.waveform()->audioLevel(), 0.0f);
    }

    void pillButtonsReachTheStateMachine_data() {
        QTest::addColumn<DrivenState>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("reached");
        QTest::newRow("finish a hands-free recording") << DrivenState::recordingHandsFree << "finish"
                                                       << "stopping";
        QTest::newRow("cancel a hands-free recording") << DrivenState::recordingHandsFree << "cancel"
                                                       << "idle";
        QTest::newRow("finish a translation") << DrivenState::recordingTranslation << "finish"
                                              << "stopping";
        QTest::newRow("gray dots start hands-free") << DrivenState::idle << "dots"
                                                    << "initializing";
    }
    void pillButtonsReachTheStateMachine() {
        QFETCH(DrivenState, from);
        QFETCH(QString, button);
        QFETCH(QString, reached);
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        driver.driveTo(from);
        MenuBarOverlaySession overlaySession(*session);
        RecordingOverlayViewModel view(&overlaySession);
        if (button == QLatin1String("finish"))
            view.finishClicked();
        else if (button == QLatin1String("cancel"))
            view.cancelClicked();
        else
            view.handsFreeTapped();
        const AppState& state = session->stateMachine().state();
        const QString now = state.isStopping()       ? QStringLiteral("stopping")
                            : state.isIdle()         ? QStringLiteral("idle")
                            : state.isInitializing() ? QStringLiteral("initializing")
                                                     : QStringLiteral("other");
        QCOMPARE(now, reached);
    }

    // The open error prompt follows the session: no material offers a new recording, material arriving
    // turns it into a retry, and the view model redraws without being told.
    void errorPromptFollowsTheSession() {
        const auto session = makeSession();
        MachineDriver driver(session->stateMachine());
        driver.driveTo(DrivenState::processingCancelled);
        QTRY_COMPARE(session->lastObservedState(), session->stateMachine().state());
        session->overlayPresenter().setErrorPopupAction(ErrorPopupActionKind::retry);
        session->dictation().setPendingRefineResult(std::nullopt);
        session->dictation().setHasSuccessfulTranscription(false);
        session->dictation().setProcessingCancelRetryPending(false);
        MenuBarOverlaySession overlaySession(*session);
        RecordingOverlayViewModel view(&overlaySession);
        session->overlayPresenter().setPopup(PopupContent::error(QStringLiteral("failed")));
        QCOMPARE(view.popupKind(), QStringLiteral("error"));
        QCOMPARE(view.popupTitle(),
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("overlay.recoverableInput.title")));
        QCOMPARE(view.errorAction(), int(OverlayErrorPromptAction::recordAgain));
        QSignalSpy redrawn(&view, &RecordingOverlayViewModel::changed);
        int measured = 0;
        overlaySession.setOnOverlayLayoutInvalidated([&] { ++measured; });
        session->dictation().setPendingRefineResult(QStringLiteral("kept text"));
        QVERIFY(redrawn.count() > 0);
        QCOMPARE(view.errorAction(), int(OverlayErrorPromptAction::retry));
        // The open prompt is measured again; without it, the same change measures nothing.
        QCOMPARE(measured, 1);
        session->overlayPresenter().setPopup(std::nullopt);
        session->dictation().setPendingRefineResult(std::nullopt);
        QCOMPARE(measured, 1);
        overlaySession.setOnOverlayLayoutInvalidated({});
    }

    // The error prompt's close button reaches the session's dismissal, which clears the prompt and the
    // pill and puts the popup action back to its resting value.
    void closeButtonDismissesThroughTheSession() {
        const auto session = makeSession();
        MenuBarOverlaySession overlaySession(*session);
        RecordingOverlayViewModel view(&overlaySession);
        session->overlayPresenter().setErrorPopupAction(ErrorPopupActionKind::dismiss);
        session->overlayPresenter().setOverlay(
            OverlayPresentation{.container = ContainerPhase::idle,
                                .popup = PopupContent::error(QStringLiteral("failed")),
                                .toast = ToastContent::warning(QStringLiteral("Soon"))});
        QCOMPARE(view.popupKind(), QStringLiteral("error"));
        view.dismissClicked();
        QCOMPARE(view.popupKind(), QString());
        QCOMPARE(session->overlayPresenter().overlay(), OverlayPresentation{});
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
        // Again with nothing shown: nothing changes.
        view.dismissClicked();
        QCOMPARE(session->overlayPresenter().overlay(), OverlayPresentation{});
    }

    // The hooks the overlay window installs through the adapter run on the session's own changes.
    void hooksRunOnTheSessionsChanges() {
        const auto session = makeSession();
        MenuBarOverlaySession overlaySession(*session);
        QList<ContainerPhase> presented;
        int invalidated = 0;
        overlaySession.setOnOverlayChanged(
            [&](const OverlayPresentation& presentation) { presented.append(presentation.container); });
        overlaySession.setOnOverlayLayoutInvalidated([&] { ++invalidated; });
        session->overlayPresenter().setContainer(ContainerPhase::recording);
        session->overlayPresenter().handsFreeHint().setShown(true);
        QCOMPARE(presented, QList<ContainerPhase>{ContainerPhase::recording});
        QVERIFY(invalidated > 0);
        QVERIFY(overlaySession.recordingModeIndicatorContent());
        overlaySession.setOnOverlayChanged({});
        overlaySession.setOnOverlayLayoutInvalidated({});
        session->overlayPresenter().setContainer(ContainerPhase::hidden);
        QCOMPARE(presented.size(), 1);
    }
};

ORVO_TEST_MAIN(tst_MenuBarOverlaySession)
#include "tst_MenuBarOverlaySession.moc"
