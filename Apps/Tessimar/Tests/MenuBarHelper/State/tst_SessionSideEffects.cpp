#include "DictationStore.h"
#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/AlertContent.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <App/MenuBarOverlaySession.h>
#include <Services/SoundFeedback.h>
#include <State/SoundCues.h>
#include <Views/RecordingOverlayViewModel.h>
#include <memory>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AudioInputTransportClass;
using Testing::DrivenState;

namespace {

// Counts the cues it is asked to play.
class CountingSoundFeedback final : public SoundFeedback {
public:
    bool isEnabled() const override { return true; }
    void playRecordingStartedImmediate() override { ++starts; }
    void playRecordingStopped() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

// The events the sound table is asked about, by name.
AppEvent eventNamed(const QString& name) {
    if (name == "recordingTimeout")
        return AppEvent::RecordingTimeout{};
    if (name == "recordingFailed")
        return AppEvent::RecordingFailed{TessimarCore::AppFatalError::NoAudioInput{}};
    if (name == "transcriptionFailed")
        return AppEvent::TranscriptionFailed{QStringLiteral("failed")};
    if (name == "recordingStopComplete")
        return AppEvent::RecordingStopComplete{.hasAudio = true, .durationMS = 2000};
    if (name == "refineCompleted")
        return AppEvent::RefineCompleted{QStringLiteral("done")};
    if (name == "primaryKeyUp")
        return AppEvent::PrimaryKeyUp{};
    if (name == "recordingStarted")
        return AppEvent::RecordingStarted{};
    if (name == "refineTimeout")
        return AppEvent::RefineTimeout{};
    return AppEvent::CopyButtonClicked{};
}

PopupContent alertPopup() {
    return PopupContent{TessimarCore::AlertContent(TessimarCore::AlertType::transcriptionError,
                                                   QStringLiteral("alert.title"), std::nullopt, {}, {})};
}

} // namespace

Q_DECLARE_METATYPE(OrvoKeyboardHelper::ContainerPhase)
Q_DECLARE_METATYPE(TessimarCore::AudioInputTransportClass)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)

// The small side effects the state machine asks of the session: presentations, alerts, hints, sounds and
// the hand-over of the final text.
class tst_SessionSideEffects : public QObject {
    Q_OBJECT

    Testing::ScriptedSleeps sleeps;
    std::unique_ptr<MenuBarAppState> session;

private Q_SLOTS:
    void initTestCase() {
        // Saving a dictation encrypts its fields with the keyring's key of this group.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.sideeffects%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    }
    void init() {
        m_log = TestSupport::CapturingLog::install();
        sleeps = Testing::ScriptedSleeps();
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.sleep = sleeps.sleep();
        session = Testing::makeSession(std::move(collaborators));
    }
    void cleanup() {
        OrvoKeyboard::AppConfig::sharedDefaults()->removeObject(SoundCues::soundFeedbackEnabledKey);
        session.reset();
        Testing::drainEvents();
        TestSupport::CapturingLog::uninstall();
        m_log.reset();
    }

    // The starting presentation keeps an alert on screen and drops every other card and the toast.
    // The starting pill keeps an alert only. It takes the place of any other card at once: the overlay's
    // view model turns its animations off for that one change, and on again for the next.
    void startingOverlayKeepsAnAlertOnly_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("animated");
        QTest::newRow("alert") << "alert" << true << true;
        QTest::newRow("error") << "error" << false << false;
        QTest::newRow("no card") << "" << false << true;
    }
    void startingOverlayKeepsAnAlertOnly() {
        QFETCH(QString, card);
        QFETCH(bool, kept);
        QFETCH(bool, animated);
        if (card == "alert")
            session->overlayPresenter().setPopup(alertPopup());
        if (card == "error")
            session->overlayPresenter().setPopup(PopupContent::error(QStringLiteral("Failed")));
        session->overlayPresenter().setToast(ToastContent::warning(QStringLiteral("Earlier")));
        MenuBarOverlaySession overlaySession(*session);
        RecordingOverlayViewModel overlay(&overlaySession);
        // What the views see as the starting presentation arrives.
        std::optional<bool> animatesTheStart;
        connect(&overlay, &RecordingOverlayViewModel::changed, &overlay, [&] {
            if (session->overlayPresenter().overlay().container == ContainerPhase::starting &&
                !animatesTheStart)
                animatesTheStart = overlay.animatesChanges();
        });

        session->showStartingOverlay();
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::starting);
        QCOMPARE(session->overlayPresenter().overlay().popup.has_value(), kept);
        QVERIFY(!session->overlayPresenter().overlay().toast);
        QCOMPARE(animatesTheStart, std::optional{animated});
        session->overlayPresenter().setContainer(ContainerPhase::recording);
        QVERIFY(overlay.animatesChanges());
    }

    // A second alert within 1.5 s takes the toast and starts the dismissal again.
    void secondAlertRestartsTheDismissal() {
        session->showAlert(QStringLiteral("First"));
        QTRY_COMPARE(sleeps.requests().size(), std::size_t{1});
        QCOMPARE(sleeps.requests()[0].duration, std::chrono::milliseconds(1500));
        session->showAlert(QStringLiteral("Second"));
        QTRY_COMPARE(sleeps.requests().size(), std::size_t{2});
        QVERIFY(sleeps.requests()[0].token.isCancelled());
        QCOMPARE(session->overlayPresenter().overlay().toast,
                 std::optional{ToastContent::warning(QStringLiteral("Second"))});
        sleeps.wake(1);
        QTRY_VERIFY(!session->overlayPresenter().overlay().toast);
    }

    // The finishing hint shows only while the dictation is transcribed or refined, and goes after 1.5 s.
    void finishingHintOnlyWhileFinishing_data() {
        QTest::addColumn<ContainerPhase>("container");
        QTest::addColumn<bool>("shown");
        QTest::newRow("transcribing") << ContainerPhase::transcribing << true;
        QTest::newRow("refining") << ContainerPhase::refining << true;
        QTest::newRow("recording") << ContainerPhase::recording << false;
    }
    void finishingHintOnlyWhileFinishing() {
        QFETCH(ContainerPhase, container);
        QFETCH(bool, shown);
        session->overlayPresenter().setContainer(container);
        session->showFinishingHint();
        QCOMPARE(session->overlayPresenter().overlay().toast.has_value(), shown);
        if (!shown)
            return;
        QTRY_COMPARE(sleeps.requests().size(), std::size_t{1});
        QCOMPARE(sleeps.requests()[0].duration, std::chrono::milliseconds(1500));
        sleeps.wake(0);
        QTRY_VERIFY(!session->overlayPresenter().overlay().toast);
    }

    // A Bluetooth microphone plays no start or stop cue; the error bell still rings.
    void cuesAndBells_data() {
        QTest::addColumn<AudioInputTransportClass>("transport");
        QTest::addColumn<int>("cues");
        QTest::newRow("built-in microphone") << AudioInputTransportClass::builtIn << 2;
        QTest::newRow("Bluetooth microphone") << AudioInputTransportClass::bluetoothLE << 0;
    }
    void cuesAndBells() {
        QFETCH(AudioInputTransportClass, transport);
        QFETCH(int, cues);
        auto feedback = std::make_shared<CountingSoundFeedback>();
        auto bells = std::make_shared<int>(0);
        session->setSoundFeedback(feedback, [bells] { ++*bells; });
        RecordingAudio::Operation operation;
        operation.id = QUuid::createUuid();
        operation.input.transportClass = transport;
        session->recordingAudio().setOperation(operation);
        session->playSoundFeedback(AppEvent::RecordingStarted{});
        session->playSoundFeedback(AppEvent::PrimaryKeyUp{});
        session->playSoundFeedback(AppEvent::TranscriptionFailed{QStringLiteral("failed")});
        session->playSoundFeedback(AppEvent::RefineCompleted{QStringLiteral("done")});
        QCOMPARE(feedback->starts + feedback->stops, cues);
        QCOMPARE(*bells, 1);
    }

    // An empty final text inserts nothing but still takes the pending record to be saved.
    void emptyInsertionStillSaves() {
        session->dictation().historyPendingInsertion =
            Dictation::HistoryPendingInsertion{QDateTime::currentDateTimeUtc(), std::nullopt};
        TestSupport::await(session->insertText(QString()));
        QCOMPARE(m_log->count(QStringLiteral("insertText: received empty text, skipping")), 1);
        QVERIFY(!session->dictation().historyPendingInsertion);
    }

    // The sound of each event the machine has handled, first rule that matches: the state it is in, then
    // the event; the setting silences the bell and the start cue.
    void soundForEvent_data() {
        QTest::addColumn<DrivenState>("state");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("sound");
        QTest::newRow("time limit") << DrivenState::recordingHandsFree << "recordingTimeout" << true
                                    << "stop";
        QTest::newRow("stopping") << DrivenState::stopping << "other" << true << "stop";
        QTest::newRow("error state") << DrivenState::processingCancelled << "other" << true << "bell";
        QTest::newRow("failure state") << DrivenState::failure << "other" << true << "bell";
        QTest::newRow("error state, silenced") << DrivenState::processingCancelled << "other" << false << "";
        QTest::newRow("recording failed") << DrivenState::idle << "recordingFailed" << true << "bell";
        QTest::newRow("transcription failed") << DrivenState::idle << "transcriptionFailed" << true << "bell";
        QTest::newRow("stop complete") << DrivenState::finishing << "recordingStopComplete" << true << "";
        QTest::newRow("refine completed") << DrivenState::resetting << "refineCompleted" << true << "";
        QTest::newRow("key up") << DrivenState::idle << "primaryKeyUp" << true << "stop";
        QTest::newRow("recording started")
            << DrivenState::recordingHandsFree << "recordingStarted" << true << "start";
        QTest::newRow("recording started, silenced")
            << DrivenState::recordingHandsFree << "recordingStarted" << false << "";
        QTest::newRow("refine timeout") << DrivenState::finishing << "refineTimeout" << true << "bell";
        QTest::newRow("refine timeout, silenced") << DrivenState::finishing << "refineTimeout" << false << "";
        QTest::newRow("any other event") << DrivenState::finishing << "other" << true << "";
    }
    void soundForEvent() {
        QFETCH(DrivenState, state);
        QFETCH(QString, event);
        QFETCH(bool, enabled);
        QFETCH(QString, sound);
        Testing::MachineDriver driver(session->stateMachine());
        driver.driveTo(state);
        OrvoKeyboard::AppConfig::sharedDefaults()->set(enabled, SoundCues::soundFeedbackEnabledKey);
        auto feedback = std::make_shared<CountingSoundFeedback>();
        auto bells = std::make_shared<int>(0);
        session->setSoundFeedback(feedback, [bells] { ++*bells; });
        session->playSoundFeedback(eventNamed(event));
        QCOMPARE(feedback->starts, sound == "start" ? 1 : 0);
        QCOMPARE(feedback->stops, sound == "stop" ? 1 : 0);
        QCOMPARE(*bells, sound == "bell" ? 1 : 0);
        session->stateMachine().setSideEffects(nullptr);
    }

    // A finishing hint's removal takes any warning showing when it ends, not a success toast.
    void finishingHintRemovesTheWarningShowing_data() {
        QTest::addColumn<bool>("success");
        QTest::newRow("a newer warning") << false;
        QTest::newRow("a success toast") << true;
    }
    void finishingHintRemovesTheWarningShowing() {
        QFETCH(bool, success);
        session->overlayPresenter().setContainer(ContainerPhase::refining);
        session->showFinishingHint();
        QTRY_COMPARE(sleeps.requests().size(), std::size_t{1});
        const ToastContent newer =
            success ? ToastContent::success(true) : ToastContent::warning(QStringLiteral("Newer"));
        session->overlayPresenter().setToast(newer);
        sleeps.wake(0);
        if (success) {
            Testing::drainEvents();
            QCOMPARE(session->overlayPresenter().overlay().toast, std::optional(newer));
        } else {
            QTRY_VERIFY(!session->overlayPresenter().overlay().toast);
        }
    }

    // The recording presentation by what is recorded.
    void recordingOverlayByMode_data() {
        QTest::addColumn<QString>("recording");
        QTest::addColumn<ContainerPhase>("container");
        QTest::newRow("push to talk") << "push to talk" << ContainerPhase::recording;
        QTest::newRow("hands-free") << "hands-free" << ContainerPhase::recordingHandsFree;
        QTest::newRow("translation") << "translation" << ContainerPhase::recordingTranslation;
        QTest::newRow("a voice edit") << "edit" << ContainerPhase::editingSelection;
        QTest::newRow("not recording yet") << "starting" << ContainerPhase::recording;
    }
    void recordingOverlayByMode() {
        QFETCH(QString, recording);
        QFETCH(ContainerPhase, container);
        CommonSettings::UserDefaults::standard().removeObject(HandsFreeHint::hasUsedHandsFreeKey);
        Testing::MachineDriver driver(session->stateMachine());
        if (recording == "push to talk") {
            driver.driveTo(DrivenState::awaitingLongPressOrTap);
            session->stateMachine().send(AppEvent::LongPressTimerFired{});
        } else if (recording == "hands-free" || recording == "edit") {
            driver.driveTo(DrivenState::recordingHandsFree);
        } else if (recording == "translation") {
            driver.driveTo(DrivenState::recordingTranslation);
        } else {
            driver.driveTo(DrivenState::initializingForHandsFree);
        }
        if (recording == "edit")
            session->dictation().editSelection.isEditing = true;
        session->setTranslationLanguage(TessimarCore::TranslationLanguage::english());
        session->showRecordingOverlay();
        QCOMPARE(session->overlayPresenter().overlay().container, container);
        QCOMPARE(CommonSettings::UserDefaults::standard().boolValue(HandsFreeHint::hasUsedHandsFreeKey),
                 recording == "hands-free");
        QCOMPARE(TessimarCore::HintManager::shared().activeHint().has_value(), recording == "translation");
        const bool stableMode = session->lastStableRecordingMode().has_value();
        QCOMPARE(stableMode, recording != "edit" && recording != "starting");
        session->stateMachine().setSideEffects(nullptr);
        TessimarCore::HintManager::shared().hideHintOnRecordingStart();
    }

    // An insertion of nothing still saves the pending record, once, and then lets the held statistics fold
    // run once.
    void emptyInsertionSavesAndReleasesTheFold() {
        DictationStore store;
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        store.prepare(collaborators);
        session = Testing::makeSession(std::move(collaborators));
        store.attach(*session);
        session->dictation().transcript.original = QStringLiteral("some words here");
        session->setTranscribedText(QStringLiteral("Some words here."));
        session->dictation().recording.duration = 2.0;
        const qsizetype foldsBefore = m_log->countContaining(QStringLiteral("Loaded lifetime stats: "));
        session->dictation().historyPendingInsertion =
            Dictation::HistoryPendingInsertion{QDateTime::currentDateTimeUtc(), std::nullopt};
        TestSupport::await(session->insertText(QString()));
        QCOMPARE(store.records().size(), std::size_t{1});
        QVERIFY(!session->dictation().historyPendingInsertion);
        QTRY_COMPARE(m_log->countContaining(QStringLiteral("Loaded lifetime stats: ")), foldsBefore + 1);
        QTRY_VERIFY(!session->lifetimeStatistics().isRecoveryRunning());
        TestSupport::await(session->insertText(QString()));
        QCOMPARE(store.records().size(), std::size_t{1});
    }

private:
    std::shared_ptr<TestSupport::CapturingLog> m_log;
};

ORVO_TEST_MAIN(tst_SessionSideEffects)
#include "tst_SessionSideEffects.moc"
