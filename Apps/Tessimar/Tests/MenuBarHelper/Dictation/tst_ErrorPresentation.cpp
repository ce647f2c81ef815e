#include "SessionFixture.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/StubAnalyticsProvider.h>
#include <CommonKit/Completion.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <Dictation/DictationCancellation.h>
#include <Dictation/DictationRetry.h>
#include <Dictation/ProcessingAttempts.h>
#include <vector>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::RecordingMode;

namespace {

// The session's sleeps on a clock the test moves.
class ManualSleeps {
public:
    MenuBarAppState::Sleep sleep() {
        return [this](std::chrono::milliseconds delay, CommonKit::CancellationToken token) {
            auto done = std::make_shared<CommonKit::Completion<bool>>();
            m_sleepers.push_back({m_now + delay, done});
            return wait(done, std::move(token));
        };
    }

    // Runs what is queued, moves the clock by `step` and wakes the sleeps that are due.
    void advance(std::chrono::milliseconds step) {
        settle();
        m_now += step;
        for (const Sleeper& sleeper : m_sleepers) {
            if (sleeper.due <= m_now)
                sleeper.done->resolve(true);
        }
        settle();
    }

    // Ends every sleep, so that no task is left waiting when the test ends.
    void releaseAll() {
        for (const Sleeper& sleeper : m_sleepers)
            sleeper.done->resolve(false);
        m_sleepers.clear();
        settle();
    }

    static void settle() {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

private:
    struct Sleeper {
        std::chrono::milliseconds due;
        std::shared_ptr<CommonKit::Completion<bool>> done;
    };

    static QCoro::Task<> wait(std::shared_ptr<CommonKit::Completion<bool>> done,
                              CommonKit::CancellationToken token) {
        const CommonKit::CancellationRegistration registration =
            token.onCancel([done] { done->resolve(false); });
        CommonKit::Completion<bool>::Awaiter woken(done);
        co_await woken;
    }

    std::chrono::milliseconds m_now{0};
    std::vector<Sleeper> m_sleepers;
};

enum class Route { noSpeech, recordingCancelled, refineTimeout };

const PopupContent::Error* errorPopup(const MenuBarAppState& session) {
    const auto& popup = session.overlayPresenter().overlay().popup;
    return popup ? std::get_if<PopupContent::Error>(&popup->value) : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(std::optional<RecordingMode>)

class tst_ErrorPresentation : public QObject {
    Q_OBJECT

    ManualSleeps sleeps;
    QDateTime clock;
    std::unique_ptr<MenuBarAppState> session;
    std::shared_ptr<AnalyticsKit::StubAnalyticsProvider> analytics;

    TessimarCore::AppStateMachine& machine() { return session->stateMachine(); }

    // The session follows published states on a later turn of the event loop.
    void send(const AppEvent& event) {
        machine().send(event);
        ManualSleeps::settle();
    }

    // Push-to-talk recording on the real machine, as the recorder would confirm it.
    void record() {
        send(AppEvent::PrimaryKeyDown{});
        QVERIFY(machine().sendRecordingStarted(*machine().activeRecordingPreparationGeneration()));
        ManualSleeps::settle();
        send(AppEvent::LongPressTimerFired{});
        QVERIFY(machine().state().is<AppState::RecordingActive>());
    }

    // Recorded for two seconds, stopped with audio: refinement runs.
    void finish() {
        record();
        clock = clock.addSecs(2);
        send(AppEvent::PrimaryKeyUp{});
        send(AppEvent::RecordingStopComplete{.hasAudio = true, .durationMS = 2000});
        QVERIFY(machine().state().is<AppState::Finishing>());
    }

    void reach(Route route) {
        switch (route) {
        case Route::noSpeech:
            record();
            send(AppEvent::SilenceDetected{});
            break;
        case Route::recordingCancelled:
            send(AppEvent::RecordingCancelledRetryReady{});
            break;
        case Route::refineTimeout:
            finish();
            send(AppEvent::RefineTimeout{});
            break;
        }
    }

private Q_SLOTS:
    void initTestCase() {
        analytics = std::make_shared<AnalyticsKit::StubAnalyticsProvider>();
        AnalyticsKit::Analytics::shared().configure({analytics});
        AnalyticsKit::Analytics::shared().setEnabled(true);
    }

    void init() {
        clock = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);
        auto collaborators = Testing::sessionCollaborators();
        collaborators.sleep = sleeps.sleep();
        collaborators.now = [this] { return clock; };
        session = Testing::makeSession(std::move(collaborators));
        machine().setDateProvider([this] { return clock; });
        // The session's start, stop and retry are still placeholders that would move the machine on by
        // themselves; the test plays the recorder's and the service's part instead.
        machine().setSideEffects(nullptr);
        ManualSleeps::settle();
    }

    void cleanup() {
        session.reset();
        sleeps.releaseAll();
    }

    void recoverableError_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<bool>("audioKept");
        QTest::addColumn<bool>("retryBeingPrepared");
        QTest::addColumn<std::optional<QString>>("refineMessage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<ErrorPopupActionKind>("action");
        QTest::addColumn<bool>("dismissedAfter4s");
        const std::optional<QString> none;
        QTest::newRow("no speech") << Route::noSpeech << false << false << none << "No speech detected."
                                   << ErrorPopupActionKind::retry << true;
        // A silent recording is no material to retry with, kept or not.
        QTest::newRow("no speech, audio kept")
            << Route::noSpeech << true << false << none << "No speech detected."
            << ErrorPopupActionKind::retry << true;
        QTest::newRow("recording cancelled, nothing kept")
            << Route::recordingCancelled << false << false << none << "Recording cancelled."
            << ErrorPopupActionKind::retry << true;
        QTest::newRow("recording cancelled, audio kept")
            << Route::recordingCancelled << true << false << none << "Recording cancelled."
            << ErrorPopupActionKind::retry << false;
        QTest::newRow("recording cancelled, retry being prepared")
            << Route::recordingCancelled << false << true << none << "Recording cancelled."
            << ErrorPopupActionKind::retry << false;
        QTest::newRow("refine time-out")
            << Route::refineTimeout << false << false << none << "Processing took too long. Please try again."
            << ErrorPopupActionKind::retry << true;
        QTest::newRow("refine time-out after the refine failure chose dismiss")
            << Route::refineTimeout << false << false << std::optional<QString>(u"The answer was refused."_qs)
            << "The answer was refused." << ErrorPopupActionKind::dismiss << true;
    }
    void recoverableError() {
        QFETCH(Route, route);
        QFETCH(bool, audioKept);
        QFETCH(bool, retryBeingPrepared);
        QFETCH(std::optional<QString>, refineMessage);
        QFETCH(QString, message);
        QFETCH(ErrorPopupActionKind, action);
        QFETCH(bool, dismissedAfter4s);
        if (audioKept)
            session->dictation().setStopAudioAttachment(
                TessimarCore::TranscriptionAudioAttachment{{}, u"audio/ogg"_qs});
        session->cancellation().setCancelledRecordingRetryPending(retryBeingPrepared);
        if (refineMessage) {
            // As the refine failure leaves it for a failure that cannot be retried.
            session->setErrorMessage(refineMessage);
            TessimarCore::ErrorClassification refused;
            refused.category = TessimarCore::ErrorCategory::server;
            session->overlayPresenter().presentErrorPopupAction(refused);
        }
        session->setTranscribedText(u"half a sentence"_qs);
        session->overlayPresenter().setAudioLevel(0.7F);
        const qint64 transcriptionToken = session->transcriptionService().sessionToken();

        reach(route);

        QVERIFY(machine().state().is<AppState::Error>());
        QVERIFY(errorPopup(*session));
        QCOMPARE(errorPopup(*session)->message, message);
        QCOMPARE(session->errorMessage(), std::optional<QString>(message));
        QCOMPARE(session->overlayPresenter().errorPopupAction(), action);
        QCOMPARE(session->overlayPresenter().isNonRetryableError(), action != ErrorPopupActionKind::retry);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QCOMPARE(session->transcribedText(), QString());
        QCOMPARE(session->overlayPresenter().audioLevel(), 0.0F);
        QCOMPARE(session->transcriptionService().sessionToken(), transcriptionToken + 1);

        sleeps.advance(3900ms);
        QVERIFY(errorPopup(*session));
        sleeps.advance(100ms);
        QCOMPARE(errorPopup(*session) == nullptr, dismissedAfter4s);
    }

    void noSpeechReportsTheCaptureFailure() {
        session->dictation().recording.duration = 2.5;
        const qsizetype before = analytics->trackedEvents().size();
        reach(Route::noSpeech);
        QTRY_COMPARE(analytics->trackedEvents().size(), before + 1);
        const AnalyticsKit::AnalyticsEvent event = analytics->trackedEvents().last();
        QCOMPARE(event.name, u"voice_capture_failed"_qs);
        QCOMPARE(event.parameters->value(u"error_type"_qs), QVariant(u"no_speech"_qs));
        QCOMPARE(event.parameters->value(u"recording_duration_ms"_qs), QVariant(qint64(2500)));
        QCOMPARE(event.parameters->value(u"asr_mode"_qs), QVariant(u"http"_qs));

        // The other recoverable errors send nothing.
        send(AppEvent::EscapeKeyDown{});
        reach(Route::recordingCancelled);
        ManualSleeps::settle();
        QCOMPARE(analytics->trackedEvents().size(), before + 1);
    }

    void fatalError_data() {
        QTest::addColumn<AppFatalError>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("no microphone")
            << AppFatalError(AppFatalError::NoAudioInput{}) << "No microphone was found.";
        QTest::newRow("service failure")
            << AppFatalError(AppFatalError::TranscriptionFailed{u"It broke."_qs}) << "It broke.";
        QTest::newRow("signed out") << AppFatalError(AppFatalError::NotAuthenticated{})
                                    << "Please sign in to continue.";
    }
    void fatalError() {
        QFETCH(AppFatalError, failure);
        QFETCH(QString, message);
        record();
        session->processingAttempts().begin(clock);
        send(AppEvent::RecordingFailed{failure});
        QVERIFY(machine().state().is<AppState::Failure>());
        QVERIFY(errorPopup(*session));
        QCOMPARE(errorPopup(*session)->message, message);
        QCOMPARE(session->errorMessage(), std::optional<QString>(message));
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QVERIFY(session->overlayPresenter().isNonRetryableError());
        QVERIFY(!session->processingAttempts().tracker().current());

        // Retry on a dismiss-only popup does nothing but stop its dismissal.
        session->retry().handleRetryButtonPressed();
        QVERIFY(machine().state().is<AppState::Failure>());
        sleeps.advance(5s);
        QVERIFY(errorPopup(*session));
    }

    // A failure that ends the dictation after the user let go (the microphone gone while the recording
    // was stopped, a required update): its message replaces "Thinking", which no longer stays on.
    void fatalErrorWhileStopping_data() { fatalError_data(); }
    void fatalErrorWhileStopping() {
        QFETCH(AppFatalError, failure);
        QFETCH(QString, message);
        record();
        clock = clock.addSecs(2);
        send(AppEvent::PrimaryKeyUp{});
        QVERIFY(machine().state().is<AppState::Stopping>());
        // What the stop shows while the transcript is awaited: "Thinking".
        session->overlayPresenter().setContainer(ContainerPhase::transcribing);
        send(AppEvent::RecordingFailed{failure});
        QVERIFY(machine().state().is<AppState::Failure>());
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(errorPopup(*session));
        QCOMPARE(errorPopup(*session)->message, message);
        QVERIFY(!session->processingAttempts().tracker().current());
    }

    void fatalErrorDisappearsAfter4s() {
        record();
        send(AppEvent::RecordingFailed{AppFatalError::NoAudioInput{}});
        sleeps.advance(3999ms);
        QVERIFY(errorPopup(*session));
        sleeps.advance(1ms);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
    }

    void processingCancelledWhileStoppingWaitsForItsMaterial() {
        record();
        clock = clock.addSecs(2);
        send(AppEvent::PrimaryKeyUp{});
        QVERIFY(machine().state().is<AppState::Stopping>());
        const QPointer<Dictation> stopping = &session->dictation();
        send(AppEvent::EscapeKeyDown{});

        // Nothing could be kept yet: a retry is offered that waits, and nothing dismisses it.
        QVERIFY(errorPopup(*session));
        QCOMPARE(errorPopup(*session)->message, u"Processing cancelled."_qs);
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::retry);
        QVERIFY(session->dictation().processingCancelRetryPending());
        QVERIFY(session->isWaitingForInputRetryMaterial());
        QVERIFY(session->isCurrent(stopping)); // refinement is left to the stop's result
        sleeps.advance(10s);
        QVERIFY(errorPopup(*session));

        // Retry pressed while waiting: the retrying pill replaces the popup.
        QSignalSpy states(&machine(), &TessimarCore::AppStateMachine::statePublished);
        session->retry().handleRetryButtonPressed();
        QVERIFY(session->dictation().retry.processingCancelRetryRequested);
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::retrying);
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QVERIFY(session->processingAttempts().tracker().current());
        QCOMPARE(states.size(), 0);

        // The stop's result arrives and its record is kept: the retry runs, once.
        session->dictation().transcript.original = u"the whole sentence"_qs;
        session->dictation().setHasSuccessfulTranscription(true);
        session->dictation().retry.savedProcessingCancellationRecord = true;
        QVERIFY(session->retry().refreshProcessingCancelledPopup(true, false));
        QVERIFY(!session->dictation().retry.processingCancelRetryRequested);
        QVERIFY(!session->dictation().processingCancelRetryPending());
        QVERIFY(machine().state().is<AppState::Retrying>());
        QCOMPARE(states.size(), 1);
        QVERIFY(session->retry().refreshProcessingCancelledPopup(true, false));
        QCOMPARE(states.size(), 1);
    }

    void processingCancelledWhileRefiningWithNothingToKeep() {
        finish();
        session->processingAttempts().begin(clock);
        const QPointer<Dictation> refining = &session->dictation();
        send(AppEvent::CancelButtonClicked{});

        // No record could be saved and there is nothing to wait for: no retry.
        QVERIFY(errorPopup(*session));
        QCOMPARE(errorPopup(*session)->message, u"Processing cancelled. Nothing was kept to retry."_qs);
        QCOMPARE(session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QVERIFY(!session->dictation().processingCancelRetryPending());
        QVERIFY(!session->dictation().retry.savedProcessingCancellationRecord);
        // Refinement was cancelled: its late results find their dictation handed on.
        QVERIFY(!refining);

        QVERIFY(!session->processingAttempts().tracker().current());
        sleeps.advance(4s);
        QVERIFY(!session->overlayPresenter().overlay().popup);
    }

    void abandonedRetryOnlySaves() {
        record();
        send(AppEvent::PrimaryKeyUp{});
        send(AppEvent::EscapeKeyDown{});
        QVERIFY(session->dictation().processingCancelRetryPending());
        session->retry().handleRetryButtonPressed();

        // Hiding the overlay gives the waiting retry up.
        session->hideOverlay();
        QVERIFY(session->dictation().retry.processingCancelRetryAbandoned);
        QVERIFY(!session->dictation().processingCancelRetryPending());
        QVERIFY(!session->dictation().retry.processingCancelRetryRequested);

        // A late result only saves (nothing to save here) and leaves the popup alone.
        QSignalSpy states(&machine(), &TessimarCore::AppStateMachine::statePublished);
        QVERIFY(!session->retry().refreshProcessingCancelledPopup(true, true));
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QVERIFY(!session->dictation().processingCancelRetryPending());
        session->dictation().retry.savedProcessingCancellationRecord = true;
        QVERIFY(session->retry().refreshProcessingCancelledPopup(true, true));
        QVERIFY(!session->overlayPresenter().overlay().popup);
        QCOMPARE(states.size(), 0);
    }

    void retryWithoutMaterialRecordsAgain_data() {
        QTest::addColumn<std::optional<RecordingMode>>("lastMode");
        QTest::addColumn<QString>("state");
        QTest::newRow("unknown mode") << std::optional<RecordingMode>() << "initializingForTapOrHold";
        QTest::newRow("push-to-talk")
            << std::optional<RecordingMode>(RecordingMode::pushToTalk) << "initializingForTapOrHold";
        QTest::newRow("hands-free") << std::optional<RecordingMode>(RecordingMode::handsFree)
                                    << "initializingForHandsFree";
        QTest::newRow("translation") << std::optional<RecordingMode>(RecordingMode::translationModeHandsFree)
                                     << "initializingForTranslation";
    }
    void retryWithoutMaterialRecordsAgain() {
        QFETCH(std::optional<RecordingMode>, lastMode);
        QFETCH(QString, state);
        session->setLastStableRecordingMode(lastMode);
        reach(Route::recordingCancelled);
        session->retry().handleRetryButtonPressed();
        QVERIFY2(machine().state().privacySafeLogDescription().contains(state),
                 qPrintable(machine().state().privacySafeLogDescription()));
    }

    void retryWithMaterialRetriesTheDictation() {
        session->dictation().transcript.original = u"kept words"_qs;
        session->dictation().setHasSuccessfulTranscription(true);
        session->dictation().refine.errorDetail = u"refine_http_500"_qs;
        reach(Route::recordingCancelled);
        // Kept words: the popup waits for the user.
        sleeps.advance(5s);
        QVERIFY(errorPopup(*session));
        session->retry().handleRetryButtonPressed();
        QVERIFY(machine().state().is<AppState::Retrying>());
        QVERIFY(!session->errorMessage());
        QVERIFY(!session->dictation().refine.errorDetail);
    }

    void staleDismissalDoesNothing() {
        reach(Route::recordingCancelled);
        sleeps.advance(3s);
        // A second error a second before the first dismissal: only the newer one's timer counts.
        send(AppEvent::EscapeKeyDown{});
        reach(Route::recordingCancelled);
        sleeps.advance(1s);
        QVERIFY(errorPopup(*session));
        sleeps.advance(3s);
        QVERIFY(!session->overlayPresenter().overlay().popup);

        // A dismissal cancelled by the retry button never fires.
        send(AppEvent::EscapeKeyDown{});
        reach(Route::recordingCancelled);
        sleeps.advance(1s);
        session->overlayPresenter().setErrorPopupAction(ErrorPopupActionKind::dismiss);
        session->retry().handleRetryButtonPressed();
        sleeps.advance(10s);
        QVERIFY(errorPopup(*session));
    }

    void cancelButtonAfterThreeSeconds_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("shown");
        QTest::newRow("stopping") << "stopping" << true;
        QTest::newRow("finishing") << "finishing" << true;
        QTest::newRow("retrying") << "retrying" << true;
        QTest::newRow("recording") << "recording" << false;
        QTest::newRow("error") << "error" << false;
        QTest::newRow("idle") << "idle" << false;
    }
    void cancelButtonAfterThreeSeconds() {
        QFETCH(QString, state);
        QFETCH(bool, shown);
        if (state == u"stopping"_qs) {
            record();
            clock = clock.addSecs(2);
            send(AppEvent::PrimaryKeyUp{});
        } else if (state == u"finishing"_qs) {
            finish();
        } else if (state == u"retrying"_qs) {
            session->dictation().transcript.original = u"kept words"_qs;
            session->dictation().setHasSuccessfulTranscription(true);
            reach(Route::recordingCancelled);
            send(AppEvent::RetryButtonClicked{});
            QVERIFY(machine().state().is<AppState::Retrying>());
        } else if (state == u"recording"_qs) {
            record();
        } else if (state == u"error"_qs) {
            reach(Route::recordingCancelled);
        }
        session->processingAttempts().begin(clock);
        sleeps.advance(2999ms);
        QVERIFY(!session->processingAttempts().shouldShowCancelButton());
        clock = clock.addMSecs(3000);
        sleeps.advance(1ms);
        QCOMPARE(session->processingAttempts().shouldShowCancelButton(), shown);

        // A timer of an attempt that has ended reveals nothing.
        session->processingAttempts().end();
        session->processingAttempts().begin(clock);
        const auto started = clock;
        session->processingAttempts().end();
        clock = started.addSecs(3);
        sleeps.advance(3s);
        QVERIFY(!session->processingAttempts().shouldShowCancelButton());
    }
};

ORVO_TEST_MAIN(tst_ErrorPresentation)
#include "tst_ErrorPresentation.moc"
