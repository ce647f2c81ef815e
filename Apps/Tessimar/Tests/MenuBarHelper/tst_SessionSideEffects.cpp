#include "SessionFixture.h"

#include <TessimarCore/Models/AlertContent.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Services/SoundFeedback.h>
#include <memory>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AudioInputTransportClass;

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

PopupContent alertPopup() {
    return PopupContent{TessimarCore::AlertContent(TessimarCore::AlertType::transcriptionError,
                                                   QStringLiteral("alert.title"), std::nullopt, {}, {})};
}

} // namespace

Q_DECLARE_METATYPE(OrvoKeyboardHelper::ContainerPhase)
Q_DECLARE_METATYPE(TessimarCore::AudioInputTransportClass)

// The small side effects the state machine asks of the session: presentations, alerts, hints, sounds and
// the hand-over of the final text.
class tst_SessionSideEffects : public QObject {
    Q_OBJECT

    Testing::ScriptedSleeps sleeps;
    std::unique_ptr<MenuBarAppState> session;

private Q_SLOTS:
    void init() {
        m_log = TestSupport::CapturingLog::install();
        sleeps = Testing::ScriptedSleeps();
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.sleep = sleeps.sleep();
        session = Testing::makeSession(std::move(collaborators));
    }
    void cleanup() {
        session.reset();
        Testing::drainEvents();
        TestSupport::CapturingLog::uninstall();
        m_log.reset();
    }

    // The starting presentation keeps an alert on screen and drops every other card and the toast.
    void startingOverlayKeepsAnAlertOnly_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("kept");
        QTest::newRow("alert") << "alert" << true;
        QTest::newRow("error") << "error" << false;
    }
    void startingOverlayKeepsAnAlertOnly() {
        QFETCH(QString, card);
        QFETCH(bool, kept);
        const PopupContent popup =
            card == "alert" ? alertPopup() : PopupContent::error(QStringLiteral("Failed"));
        session->setOverlayPopup(popup);
        session->setOverlayToast(ToastContent::warning(QStringLiteral("Earlier")));
        session->showStartingOverlay();
        QCOMPARE(session->overlay().container, ContainerPhase::starting);
        QCOMPARE(session->overlay().popup.has_value(), kept);
        QVERIFY(!session->overlay().toast);
    }

    // A second alert within 1.5 s takes the toast and starts the dismissal again.
    void secondAlertRestartsTheDismissal() {
        session->showAlert(QStringLiteral("First"));
        QTRY_COMPARE(sleeps.requests().size(), std::size_t{1});
        QCOMPARE(sleeps.requests()[0].duration, std::chrono::milliseconds(1500));
        session->showAlert(QStringLiteral("Second"));
        QTRY_COMPARE(sleeps.requests().size(), std::size_t{2});
        QVERIFY(sleeps.requests()[0].token.isCancelled());
        QCOMPARE(session->overlay().toast, std::optional{ToastContent::warning(QStringLiteral("Second"))});
        sleeps.wake(1);
        QTRY_VERIFY(!session->overlay().toast);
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
        session->setOverlayContainer(container);
        session->showFinishingHint();
        QCOMPARE(session->overlay().toast.has_value(), shown);
        if (!shown)
            return;
        QTRY_COMPARE(sleeps.requests().size(), std::size_t{1});
        QCOMPARE(sleeps.requests()[0].duration, std::chrono::milliseconds(1500));
        sleeps.wake(0);
        QTRY_VERIFY(!session->overlay().toast);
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
        MenuBarAppState::RecordingAudioOperation operation;
        operation.id = QUuid::createUuid();
        operation.input.transportClass = transport;
        session->setRecordingAudioOperation(operation);
        session->playSoundFeedback(AppEvent::RecordingStarted{});
        session->playSoundFeedback(AppEvent::PrimaryKeyUp{});
        session->playSoundFeedback(AppEvent::TranscriptionFailed{QStringLiteral("failed")});
        session->playSoundFeedback(AppEvent::RefineCompleted{QStringLiteral("done")});
        QCOMPARE(feedback->starts + feedback->stops, cues);
        QCOMPARE(*bells, 1);
    }

    // An empty final text inserts nothing but still takes the pending record to be saved.
    void emptyInsertionStillSaves() {
        session->setHistoryPendingInsertion(MenuBarAppState::HistoryPendingInsertion{
            session->sessionToken(), QDateTime::currentDateTimeUtc(), std::nullopt});
        TestSupport::await(session->insertText(QString()));
        QCOMPARE(m_log->count(QStringLiteral("insertText: received empty text, skipping")), 1);
        QVERIFY(!session->historyPendingInsertion());
    }

private:
    std::shared_ptr<TestSupport::CapturingLog> m_log;
};

ORVO_TEST_MAIN(tst_SessionSideEffects)
#include "tst_SessionSideEffects.moc"
