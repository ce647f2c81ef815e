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
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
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

namespace {

const QString lateCallback = QStringLiteral("Recording late callback ignored: platform=linux attempt_id=");

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::RecordingOutputProtectionError::Code)
Q_DECLARE_METATYPE(TessimarCore::AppFatalError)

class tst_RecordingStart : public Testing::LoggedTestCase {
    Q_OBJECT

private Q_SLOTS:
    // Whether a start held at its sign-in check may still prepare and publish, as the machine moves on.
    void currencyOfAHeldStart_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("prepares");
        QTest::addColumn<bool>("publishes");
        QTest::newRow("nothing changed") << "none" << true << true;
        QTest::newRow("another dictation") << "dictation" << false << false;
        QTest::newRow("another preparation") << "generation" << false << false;
        QTest::newRow("recording started") << "started" << false << true;
        QTest::newRow("recording started, key released") << "stopping" << false << true;
        QTest::newRow("cancelled to idle") << "idle" << false << false;
    }
    void currencyOfAHeldStart() {
        QFETCH(QString, change);
        QFETCH(bool, prepares);
        QFETCH(bool, publishes);
        HeldSession held;
        held.pressAndHoldAtSignIn();
        const quint64 generation = held.machine().activeRecordingPreparationGeneration().value();
        // The held start's dictation; a newer one takes its place.
        const QPointer<Dictation> asked = &held.session->dictation();
        quint64 askedGeneration = generation;
        if (change == "dictation")
            held.session->beginDictation();
        if (change == "generation")
            askedGeneration = generation + 1;
        if (change == "started" || change == "stopping")
            QVERIFY(held.machine().sendRecordingStarted(generation));
        if (change == "stopping") {
            held.machine().send(AppEvent::LongPressTimerFired{});
            held.machine().send(AppEvent::PrimaryKeyUp{});
            QVERIFY(held.machine().state().isStopping());
        }
        if (change == "idle")
            held.machine().send(AppEvent::EscapeKeyDown{});
        QCOMPARE(held.session->starting().recordingInitializationIsCurrent(asked, askedGeneration), prepares);
        QCOMPARE(held.session->starting().recordingStartTaskMayPublish(asked, askedGeneration), publishes);
    }

    // A start that finds itself stale after the sign-in check logs that stage and leaves the session as it
    // was; a newer start that passed its entry took a dictation of its own.
    void staleAfterSignInChangesNothing_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("newer attempt") << "newer";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("machine reset") << "reset";
    }
    void staleAfterSignInChangesNothing() {
        QFETCH(QString, change);
        HeldSession held;
        held.pressAndHoldAtSignIn();
        const RecordingAttemptID first = held.machine().currentRecordingAttemptID().value();
        const QPointer<Dictation> firstDictation = &held.session->dictation();
        if (change == "newer") {
            held.machine().send(AppEvent::EscapeKeyDown{});
            held.pressAndHoldAtSignIn();
        }
        if (change == "cancel") {
            held.machine().send(AppEvent::EscapeKeyDown{});
            // The cancel's own teardown hides the starting overlay, on the machine's turn.
            QTRY_COMPARE(held.session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        }
        if (change == "reset")
            held.machine().reset();
        const OverlayPresentation overlay = held.session->overlayPresenter().overlay();
        const std::optional<QString> errorMessage = held.session->errorMessage();

        // Both held starts hear "not signed in"; only a current one could act on it.
        held.signedIn->resolve(false);
        const QString stale =
            lateCallback + first.description() + QStringLiteral(" stage=platform_authentication");
        QTRY_COMPARE(m_log->count(stale), 1);
        QCOMPARE(held.session->isCurrent(firstDictation), change == "reset");

        if (change == "newer") {
            // The newer start is current and refused at the gate.
            QTRY_VERIFY(held.machine().state().is<AppState::Failure>());
            return;
        }
        QCOMPARE(held.session->overlayPresenter().overlay(), overlay);
        QCOMPARE(held.session->errorMessage(), errorMessage);
        QVERIFY(!m_log->contains(QStringLiteral("Recording blocked: not authenticated")));
    }

    // Not signed in: the start is refused with an error popup that offers no retry and closes after 4 s.
    void notSignedInIsRefused() {
        ManualSleeps sleeps;
        HeldSession held(refuseInput(), [&](MenuBarAppState::Collaborators& collaborators) {
            collaborators.sleep = sleeps.sleep();
        });
        held.pressAndHoldAtSignIn();
        held.signedIn->resolve(false);
        QTRY_VERIFY(held.machine().state().is<AppState::Failure>());
        const QString message = AppFatalError(AppFatalError::NotAuthenticated{}).localizedDescription();
        QCOMPARE(held.machine().state(), AppState(AppState::Failure{AppFatalError::NotAuthenticated{}}));
        QCOMPARE(held.session->errorMessage(), std::optional{message});
        QCOMPARE(held.session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QCOMPARE(held.session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QCOMPARE(held.session->overlayPresenter().overlay().popup,
                 std::optional{PopupContent{PopupContent::Error{message}}});
        QCOMPARE(m_log->count(QStringLiteral("Recording blocked: not authenticated")), 1);
        QVERIFY(sleeps.waitForPending());
        QVERIFY(sleeps.durations().contains(std::chrono::milliseconds(4000)));
        sleeps.finishAll();
        QTRY_VERIFY(!held.session->overlayPresenter().overlay().popup);
    }

    // The microphone is there while the sound server offers an input source. Without one the start is
    // refused before the sign-in: an error popup that offers no retry and closes after 4 s.
    void microphoneGateFollowsTheSoundServer_data() {
        QTest::addColumn<bool>("source");
        QTest::newRow("server with a microphone") << true;
        QTest::newRow("server without an input source") << false;
    }
    void microphoneGateFollowsTheSoundServer() {
        QFETCH(bool, source);
        PulseTestSources::PrivateServer server;
        QVERIFY(server.isRunning());
        const QString serverOption = QStringLiteral("--server=") + server.address();
        if (!source) {
            PulseTestSources::pactl(
                {serverOption, QStringLiteral("unload-module"), QStringLiteral("module-remap-source")});
            QVERIFY(!PulseTestSources::pactl({serverOption, QStringLiteral("list"), QStringLiteral("short"),
                                              QStringLiteral("sources")})
                         .contains(QStringLiteral("privatemic")));
        }
        TessimarCore::AudioRecorder::Dependencies dependencies;
        dependencies.connection = std::make_shared<TessimarCore::PulseAudioConnection>(server.address());
        ManualSleeps sleeps;
        HeldSession held(refuseInput(), [&](MenuBarAppState::Collaborators& collaborators) {
            collaborators.transcriptionService =
                Testing::serviceRecordingWith(std::make_unique<TessimarCore::AudioRecorder>(
                    TessimarCore::AudioRecorder::Format::ogg, dependencies));
            collaborators.sleep = sleeps.sleep();
        });
        held.machine().send(AppEvent::PrimaryKeyDown{});
        if (source) {
            // Past the microphone: held at the sign-in.
            QTRY_COMPARE(*held.checks, 1);
            return;
        }
        QTRY_VERIFY(held.machine().state().is<AppState::Failure>());
        QCOMPARE(held.machine().state(),
                 AppState(AppState::Failure{AppFatalError::MicrophoneNotAuthorized{}}));
        QCOMPARE(*held.checks, 0);
        const QString message =
            AppFatalError(AppFatalError::MicrophoneNotAuthorized{}).localizedDescription();
        QCOMPARE(held.session->errorMessage(), std::optional{message});
        QCOMPARE(held.session->overlayPresenter().errorPopupAction(), ErrorPopupActionKind::dismiss);
        QCOMPARE(held.session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QCOMPARE(held.session->overlayPresenter().overlay().popup,
                 std::optional{PopupContent{PopupContent::Error{message}}});
        QVERIFY(sleeps.waitForPending());
        QVERIFY(sleeps.durations().contains(std::chrono::milliseconds(4000)));
        sleeps.finishAll();
        QTRY_VERIFY(!held.session->overlayPresenter().overlay().popup);
    }

    // With an update required the start fails before it asks for the microphone or the sign-in.
    void updateRequiredFailsFirst() {
        HeldSession held;
        held.session->versionEnforcement().setIsVersionBlocked(true);
        held.machine().send(AppEvent::PrimaryKeyDown{});
        QTRY_VERIFY(held.machine().state().is<AppState::Failure>());
        QCOMPARE(*held.checks, 0);
        QVERIFY(!held.session->overlayPresenter().overlay().popup.has_value());
    }

    void startWithoutPreparationIsIgnored() {
        HeldSession held;
        const RecordingAttemptID attempt;
        const QPointer<Dictation> before = &held.session->dictation();
        TestSupport::await(held.session->startRecording(attempt));
        QCOMPARE(m_log->count(lateCallback + attempt.description() +
                              QStringLiteral(" stage=missing_preparation_generation")),
                 1);
        // Unscoped, without a current attempt: nothing at all.
        TestSupport::await(held.session->startRecording(quint64{7}));
        QVERIFY(held.session->isCurrent(before));
        QCOMPARE(*held.checks, 0);
    }

    void invalidatedAttemptInstallsNoStart() {
        HeldSession held;
        const RecordingAttemptID attempt;
        held.session->recordingAttemptDidBegin(attempt);
        QVERIFY(held.session->starting().attemptController().invalidate(attempt));
        TestSupport::await(held.session->starting().startRecording(attempt, 1));
        QCOMPARE(
            m_log->count(lateCallback + attempt.description() + QStringLiteral(" stage=install_start_task")),
            1);
        QCOMPARE(*held.checks, 0);
    }

    // A start entered while the machine is not preparing it returns at once and keeps the dictation.
    void startOutsidePreparationKeepsTheDictation() {
        HeldSession held;
        const RecordingAttemptID attempt;
        held.session->recordingAttemptDidBegin(attempt);
        const QPointer<Dictation> before = &held.session->dictation();
        TestSupport::await(held.session->starting().startRecording(attempt, 1));
        QVERIFY(held.session->isCurrent(before));
        QCOMPARE(*held.checks, 0);
        QVERIFY(!m_log->contains(lateCallback + attempt.description()));
    }

    // A new attempt while an older one is still open ends the older one first, once.
    void newAttemptSupersedesTheOpenOne() {
        HeldSession held;
        const RecordingAttemptID older;
        const RecordingAttemptID newer;
        held.session->recordingAttemptDidBegin(older);
        held.session->dictation().start.context = contextOf(QStringLiteral("org.example.older"));
        RecordingStartAttemptController& controller = held.session->starting().attemptController();
        // The session is cleared of the older attempt after its teardown and before the newer one is
        // prepared: at that moment the older one is still recorded, invalid, and its end already logged.
        std::optional<RecordingAttemptID> recordedAtReset;
        bool tornDownAtReset = false;
        // The reset replaces the dictation, which the session announces.
        connect(held.session.get(), &MenuBarAppState::retryMaterialChanged, this, [&] {
            recordedAtReset = controller.recordedAttemptID();
            tornDownAtReset =
                m_log->countContaining(older.description() +
                                       QStringLiteral(" source=superseded_before_entry")) == 1 &&
                !controller.isCurrentAttempt(older);
        });
        held.session->recordingAttemptDidBegin(newer);
        QCOMPARE(recordedAtReset, std::optional{older});
        QVERIFY(tornDownAtReset);
        QVERIFY(!held.session->dictation().start.context);
        QCOMPARE(controller.recordedAttemptID(), std::optional{newer});
        QVERIFY(controller.isCurrentAttempt(newer));
        QVERIFY(!controller.isCurrentAttempt(older));
        QCOMPARE(
            m_log->countContaining(older.description() + QStringLiteral(" source=superseded_before_entry")),
            1);
        QCOMPARE(held.session->starting().captureUsageContext()->attempt, newer);
        held.session->recordingAttemptDidBegin(newer);
        QCOMPARE(m_log->countContaining(QStringLiteral("source=superseded")), 1);
    }

    // The key-down prefetch is used only by its own attempt while the same application is in front; any
    // other start collects a fast context. The prefetch is consumed either way.
    void startContextSelection_data() {
        QTest::addColumn<QString>("prefetchFor");
        QTest::addColumn<QString>("front");
        QTest::addColumn<bool>("recordedLevel");
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("logged");
        QTest::newRow("prefetch of this attempt, same application")
            << "this"
            << "org.example.editor" << true << "org.example.editor"
            << "Using prefetched context: level=2 bundleId=org.example.editor";
        QTest::newRow("prefetch without a recorded level")
            << "this"
            << "org.example.editor" << false << "org.example.editor"
            << "Using prefetched context: level=1 bundleId=org.example.editor";
        QTest::newRow("prefetch of another attempt")
            << "other"
            << "org.example.editor" << true << "org.example.collected"
            << "Fast context collected in ";
        QTest::newRow("application switched")
            << "this"
            << "org.example.terminal" << true << "org.example.collected"
            << "Discarded stale prefetch (app switched), fast context collected in ";
        QTest::newRow("no front application")
            << "this"
            << "" << true << "org.example.collected"
            << "Discarded stale prefetch (app switched), fast context collected in ";
        QTest::newRow("no prefetch") << "none"
                                     << "org.example.editor" << true << "org.example.collected"
                                     << "Fast context collected in ";
    }
    void startContextSelection() {
        QFETCH(QString, prefetchFor);
        QFETCH(QString, front);
        QFETCH(bool, recordedLevel);
        QFETCH(QString, bundleId);
        QFETCH(QString, logged);
        HeldSession held;
        *held.frontBundleId = front;
        held.pressAndHoldAtSignIn();
        if (prefetchFor != "none") {
            held.session->contexts().setAcceptsPrefetchedContext(true);
            held.session->contexts().setPrefetchedContext(contextOf(QStringLiteral("org.example.editor")));
            if (recordedLevel)
                held.session->contexts().setPrefetchedContextLevel(
                    OrvoKeyboard::AppConfig::ContextLevel::cursor);
            held.session->contexts().setPrefetchedContextAttemptID(
                prefetchFor == "this" ? held.machine().currentRecordingAttemptID()
                                      : std::optional{RecordingAttemptID()});
        }
        held.signedIn->resolve(true);
        // The start goes on to the microphone, which resolves to nothing here.
        QTRY_VERIFY(held.machine().state().is<AppState::Failure>());
        QCOMPARE(m_log->countContaining(logged), 1);
        QCOMPARE(*held.collections, bundleId == "org.example.collected" ? 1 : 0);
        QCOMPARE(held.session->contexts().currentContext()->bundleId, bundleId);
        QCOMPARE(held.session->dictation().start.context, held.session->contexts().currentContext());
        QCOMPARE(m_log->count(QStringLiteral("Start context saved: bundleId=") + bundleId), 1);
        QVERIFY(!held.session->contexts().acceptsPrefetchedContext());
        QVERIFY(!held.session->contexts().prefetchedContext());
        QVERIFY(!held.session->contexts().prefetchedContextLevel());
        QVERIFY(!held.session->contexts().prefetchedContextAttemptID());
        QCOMPARE(held.machine().outputMode(), std::optional{held.session->currentMode()});
        QCOMPARE(held.session->transcriptionService().outputMode(), std::optional{QStringLiteral("Direct")});
    }

    // A start clears what the previous dictation left, before its audio operation opens: the previous
    // dictation goes as the start enters, the session's results as it passes its gates.
    void startClearsThePreviousResults() {
        HeldSession held;
        const QPointer<Dictation> previous = &held.session->dictation();
        previous->transcript.original = QStringLiteral("earlier text");
        previous->retry.directRetryTargetRecordID = QUuid::createUuid();
        previous->recording.duration = 42;
        previous->editSelection.isEditing = true;
        held.pressAndHoldAtSignIn();
        QVERIFY(!previous);
        held.session->setTranscribedText(QStringLiteral("earlier text"));
        held.session->refinement().setLastRefineErrorReasonKey(QStringLiteral("error.refineTimeout"));
        held.session->cancellation().setCancelledRecordingRetryPending(true);
        held.session->cancellation().setCancelledRecordingRetryID(QUuid::createUuid());
        held.signedIn->resolve(true);
        QTRY_VERIFY(held.machine().state().is<AppState::Failure>());
        QCOMPARE(held.session->transcribedText(), QString());
        QCOMPARE(held.session->dictation().transcript.original, QString());
        QVERIFY(!held.session->refinement().lastRefineErrorReasonKey());
        QVERIFY(!held.session->cancellation().cancelledRecordingRetryPending());
        QVERIFY(!held.session->cancellation().cancelledRecordingRetryID());
        QVERIFY(!held.session->dictation().retry.directRetryTargetRecordID);
        QCOMPARE(held.session->dictation().recording.duration, 0.0);
        QVERIFY(held.session->dictation().recording.startTime);
        // The refine configuration is bound to the edit mode the start settled on.
        QCOMPARE(held.session->dictation().start.refineConfigBoundEditMode,
                 std::optional{held.session->dictation().editSelection.isEditing});
    }

    // The server refinement the start binds for the streaming session: the mode and language of this
    // dictation, an edit only for a real selection, the early raw result only with a background refiner,
    // and no end-to-end refinement while the field could still turn the dictation into an edit.
    void refineConfigurationAtStart_data() {
        QTest::addColumn<QString>("dictation");
        QTest::addColumn<bool>("backgroundRefiner");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("translated");
        QTest::addColumn<std::optional<QString>>("selectedText");
        QTest::addColumn<bool>("endToEnd");
        QTest::addColumn<bool>("earlyRaw");
        const std::optional<QString> none;
        QTest::newRow("direct, background refiner") << "direct" << true << "dictation"
                                                    << "direct" << false << none << true << true;
        QTest::newRow("direct, no background refiner") << "direct" << false << "dictation"
                                                       << "direct" << false << none << true << false;
        QTest::newRow("bash") << "bash" << true << "dictation"
                              << "bash" << false << none << true << false;
        QTest::newRow("translation") << "translation" << true << "dictation"
                                     << "direct" << true << none << true << false;
        QTest::newRow("edit of a selection")
            << "edit" << true << "edit"
            << "direct" << false << std::optional{QStringLiteral("draft text")} << true << false;
        QTest::newRow("selection without its text, may still become an edit")
            << "selection range" << true << "dictation"
            << "direct" << false << none << false << false;
    }
    void refineConfigurationAtStart() {
        QFETCH(QString, dictation);
        QFETCH(bool, backgroundRefiner);
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        QFETCH(bool, translated);
        QFETCH(std::optional<QString>, selectedText);
        QFETCH(bool, endToEnd);
        QFETCH(bool, earlyRaw);
        const bool voiceEdit = dictation == "edit" || dictation == "selection range";
        HeldSession held(refuseInput(), [&](MenuBarAppState::Collaborators& collaborators) {
            if (backgroundRefiner)
                collaborators.backgroundRefinementContextProvider = [] {
                    return std::optional{
                        TessimarCore::BackgroundRefinementContext(QStringLiteral("account"), nullptr, {})};
                };
            collaborators.shortcutConfiguration = [voiceEdit] {
                TessimarCore::ShortcutConfiguration configuration =
                    TessimarCore::ShortcutConfiguration::defaultConfiguration();
                configuration.voiceInputEnabled = true;
                configuration.voiceEditEnabled = voiceEdit;
                return configuration;
            };
        });
        OrvoKeyboard::InputContext field;
        field.isEditable = true;
        if (dictation == "edit") {
            field.selectedText = QStringLiteral("draft text");
            field.selectedRangeLength = 10;
        }
        if (dictation == "selection range")
            field.selectedRangeLength = 5;
        *held.collectedField = field;
        if (dictation == "bash")
            held.session->setCurrentMode(TessimarCore::OutputMode::bash);
        const int before = *held.checks;
        held.machine().send(dictation == "translation" ? AppEvent(AppEvent::TranslationKeyDown{})
                                                       : AppEvent(AppEvent::PrimaryKeyDown{}));
        QTRY_COMPARE(*held.checks, before + 1);
        held.signedIn->resolve(true);
        QTRY_VERIFY(held.machine().state().is<AppState::Failure>());

        const std::optional<TessimarCore::StreamingRefineConfig> config =
            held.session->transcriptionService().streamingRefineConfig();
        QVERIFY(config);
        QCOMPARE(config->kind, kind);
        QCOMPARE(config->mode, mode);
        const TessimarCore::TranslationLanguage language =
            translated ? DictationRefinement::targetTranslationLanguage()
                       : TessimarCore::TranslationLanguage::automatic();
        QCOMPARE(config->translationLanguage, language.apiValue());
        QCOMPARE(config->languageVariantPreferences,
                 DictationRefinement::languageVariantPreferencePayload(kind == "edit", language));
        QCOMPARE(config->selectedText, selectedText);
        QCOMPARE(config->modelHint, std::nullopt);
        QCOMPARE(config->clientVersion, TessimarCore::StreamingRefineConfig::defaultClientVersion());
        QCOMPARE(config->allowsEndToEndFallback, endToEnd);
        QCOMPARE(config->allowsEarlyRaw, earlyRaw);
        QCOMPARE(held.session->transcriptionService().backgroundRefinementContext().has_value(), earlyRaw);
        QCOMPARE(held.session->dictation().start.refineConfigBoundEditMode, std::optional{kind == "edit"});
    }

    // Leaving the active state drops the accepted input of that preparation only.
    void leavingTheActiveState_data() {
        QTest::addColumn<quint64>("leaving");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the accepted input's preparation") << quint64{7} << false;
        QTest::newRow("another preparation") << quint64{8} << true;
    }
    void leavingTheActiveState() {
        QFETCH(quint64, leaving);
        QFETCH(bool, kept);
        HeldSession held;
        AcceptedRecordingInput input;
        input.operationID = QUuid::createUuid();
        input.preparationGeneration = 7;
        input.effectiveDeviceFingerprint = *RecordingContextFingerprint::make(QStringLiteral("mic"));
        held.session->overlayPresenter().recordingContextNotices().publishAcceptedRecordingInput(input);
        held.session->recordingDidLeaveActiveState(leaving);
        QCOMPARE(
            held.session->overlayPresenter().recordingContextNotices().acceptedRecordingInput().has_value(),
            kept);
    }
};

ORVO_TEST_MAIN(tst_RecordingStart)
#include "tst_RecordingStart.moc"
