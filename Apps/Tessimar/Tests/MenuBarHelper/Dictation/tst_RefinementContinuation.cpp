#include "DictationStore.h"
#include "RefineStandIn.h"
#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/DictationPunctuationMode.h>
#include <TessimarCore/Models/TranslationLanguage.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppState.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Dictation/DictationCompletion.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationStart.h>
#include <algorithm>

using namespace OrvoKeyboardHelper;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::OutputMode;
using TessimarCore::RecoverableError;
using Testing::DrivenState;
using TestSupport::StandInReply;

namespace {

const QString refineRoute = RefineService::refineRoute;

// Records how the machine ends a processing: whether it will insert, and the text it inserts.
class CompletionRecorder : public InertSideEffects {
public:
    void processingDidComplete(bool willInsertOutput) override { completions.append(willInsertOutput); }
    QCoro::Task<> insertText(QString text) override {
        inserted.append(text);
        co_return;
    }
    QList<bool> completions;
    QStringList inserted;
};

} // namespace

Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)
Q_DECLARE_METATYPE(TessimarCore::OutputMode::Value)

// From the transcript to the final text handed to the state machine: the refinement against the refine
// stand-in, its outcomes, the punctuation preference, a dangerous command's pause and the history record
// in a real store. The machine is driven through its states by events alone.
class tst_RefinementContinuation : public QObject {
    Q_OBJECT

    std::unique_ptr<RefineService> refine;
    std::unique_ptr<DictationStore> store;
    Testing::ScriptedSleeps sleeps;
    std::unique_ptr<MenuBarAppState> session;
    std::unique_ptr<Testing::MachineDriver> driver;
    std::unique_ptr<CompletionRecorder> completion;
    std::shared_ptr<TestSupport::CapturingLog> log;
    // The states the machine published, by name.
    QStringList published;
    // The transcript `prepare` gave the dictation.
    QString preparedTranscript;

    TessimarCore::AppStateMachine& machine() const { return session->stateMachine(); }

    // A session of a plain dictation in `mode` whose machine is in `state`, with `transcript` to refine.
    void prepare(DrivenState state, const QString& transcript, OutputMode mode = OutputMode::prompt) {
        driver->driveTo(state);
        // The side effects of the way there run first, with the driver's inert ones.
        Testing::drainEvents();
        machine().setSideEffects(completion.get());
        preparedTranscript = transcript;
        session->setTranscribedText(transcript);
        session->dictation().transcript.original = transcript;
        session->dictation().transcript.raw = transcript;
        session->setCurrentMode(mode);
        // What a cancelled processing on the way showed belongs to it; a retry starts without it.
        session->setErrorMessage(std::nullopt);
        published.clear();
    }

    // The text the machine was handed with refineCompleted, once its side effects ran; none when nothing
    // was handed over.
    std::optional<QString> completedText() const {
        Testing::drainEvents();
        if (completion->completions.isEmpty())
            return std::nullopt;
        return completion->inserted.isEmpty() ? QString() : completion->inserted.last();
    }

    static AppState refineTimedOut() { return AppState(AppState::Error{RecoverableError::refineTimeout}); }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.continuation%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.4.0"),
             QStringLiteral("1"),
             {{QStringLiteral("KeychainAccessGroup"), QStringLiteral("org.orvokeyboard.tests.shared")}}});
    }

    void init() {
        log = TestSupport::CapturingLog::install();
        refine = std::make_unique<RefineService>();
        refine->answer(200, QStringLiteral("Refined text."));
        store = std::make_unique<DictationStore>();
        sleeps = Testing::ScriptedSleeps();
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        refine->route(collaborators);
        store->prepare(collaborators);
        collaborators.sleep = sleeps.sleep();
        collaborators.shortcutConfiguration = Testing::voiceEditingShortcuts;
        session = Testing::makeSession(std::move(collaborators));
        store->attach(*session);
        session->editSelection().setAllowsImplicitSelectionEdit(true);
        driver = std::make_unique<Testing::MachineDriver>(session->stateMachine());
        completion = std::make_unique<CompletionRecorder>();
        connect(&session->stateMachine(), &TessimarCore::AppStateMachine::statePublished, this,
                [this](const AppState& state) { published.append(state.privacySafeLogDescription()); });
        OrvoKeyboard::AppConfig::sharedDefaults()->set(
            QStringLiteral("smart"), TessimarCore::DictationPunctuationMode::userDefaultsKey);
    }

    void cleanup() {
        for (std::size_t index = 0; index < sleeps.requests().size(); ++index)
            sleeps.wake(index);
        session->stateMachine().disconnect(this);
        session->stateMachine().setSideEffects(nullptr);
        driver.reset();
        session.reset();
        completion.reset();
        Testing::drainEvents();
        refine.reset();
        store.reset();
        TestSupport::CapturingLog::uninstall();
        log.reset();
    }

    // What each outcome of the refinement does, from finishing or retrying; outside them nothing runs.
    void outcomes_data() {
        QTest::addColumn<DrivenState>("state");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        // The final text handed over; "-" when none.
        QTest::addColumn<QString>("completed");
        QTest::addColumn<int>("records");
        QTest::newRow("refined while finishing")
            << DrivenState::finishing << "refine these words" << 200 << 1 << "Refined text" << 0;
        QTest::newRow("refined while retrying")
            << DrivenState::retrying << "refine these words" << 200 << 1 << "Refined text" << 0;
        QTest::newRow("nothing to refine") << DrivenState::finishing << " \n " << 200 << 0 << "" << 0;
        QTest::newRow("failed") << DrivenState::finishing << "refine these words" << 503 << 1 << "-" << 1;
        QTest::newRow("idle does nothing")
            << DrivenState::idle << "refine these words" << 200 << 0 << "-" << 0;
    }
    void outcomes() {
        QFETCH(DrivenState, state);
        QFETCH(QString, transcript);
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(QString, completed);
        QFETCH(int, records);
        refine->answer(status, QStringLiteral("Refined text."));
        prepare(state, transcript);
        const AppState before = machine().state();

        TestSupport::await(session->completion().continueWithRefining(preparedTranscript));

        QCOMPARE(refine->backEnd.requestCount(refineRoute), requests);
        QCOMPARE(completedText(), completed == "-" ? std::nullopt : std::optional(completed));
        QCOMPARE(int(store->records().size()), records);
        if (completed == "-" && records == 0) {
            QCOMPARE(machine().state(), before);
            QVERIFY(published.isEmpty());
            return;
        }
        if (records == 1) {
            // The failure: its popup, the time-out state, the popup's dismissal after 4 s and the unrefined
            // dictation saved at once, with nothing left for an insertion.
            QCOMPARE(machine().state(), refineTimedOut());
            QVERIFY(session->errorMessage());
            QCOMPARE(session->overlayPresenter().overlay().popup,
                     std::optional(PopupContent::error(*session->errorMessage())));
            QTRY_VERIFY(!sleeps.requests().empty());
            QCOMPARE(sleeps.requests().back().duration, std::chrono::milliseconds(4000));
            QVERIFY(!session->dictation().historyPendingInsertion);
            QCOMPARE(store->records().front()->decryptedText(), transcript);
            return;
        }
        if (completed.isEmpty()) {
            QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
            QVERIFY(!session->dictation().historyPendingInsertion);
            return;
        }
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::refining);
        QCOMPARE(session->transcribedText(), completed);
        QVERIFY(session->dictation().historyPendingInsertion);
    }

    // Answers that arrive while something else happened: a refinement already running, a time-out before
    // a failure or before a text, a newer session.
    void lateAnswers_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("status");
        QTest::newRow("a refinement already in flight") << "in flight" << 200;
        QTest::newRow("a failure after the time-out is stale") << "time-out" << 503;
        QTest::newRow("a text after the time-out waits for an instant retry") << "time-out" << 200;
        QTest::newRow("a text for an older session") << "newer session" << 200;
    }
    void lateAnswers() {
        QFETCH(QString, meanwhile);
        QFETCH(int, status);
        refine->backEnd.enqueue("POST", refineRoute, StandInReply::hold());
        refine->answer(status, QStringLiteral("Late text."));
        prepare(DrivenState::finishing, QStringLiteral("late words here"));

        QCoro::Task<> running = session->completion().continueWithRefining(preparedTranscript);
        QVERIFY(refine->backEnd.waitForRequests(refineRoute, 1));
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::refining);
        if (meanwhile == "in flight") {
            // A second continuation finds the first refinement running and leaves everything to it.
            TestSupport::await(session->completion().continueWithRefining(preparedTranscript));
            QCOMPARE(machine().state(), AppState(AppState::Finishing{}));
            QVERIFY(published.isEmpty());
        } else if (meanwhile == "time-out") {
            machine().send(AppEvent::RefineTimeout{});
            // The time-out writes its own message.
            QTRY_VERIFY(session->errorMessage());
        } else {
            session->beginDictation();
        }
        const std::optional<QString> messageBefore = session->errorMessage();
        refine->backEnd.releaseHeld(refineRoute);
        TestSupport::await(std::move(running));

        QCOMPARE(refine->backEnd.requestCount(refineRoute), 1);
        QCOMPARE(int(store->records().size()), 0);
        if (meanwhile == "in flight") {
            // The prompt mode drops the final full stop.
            QCOMPARE(completedText(), std::optional(QStringLiteral("Late text")));
            return;
        }
        QVERIFY(!completedText());
        QVERIFY(!session->dictation().historyPendingInsertion);
        if (meanwhile == "newer session") {
            QCOMPARE(machine().state(), AppState(AppState::Finishing{}));
            QCOMPARE(log->count(QStringLiteral("Session changed during refine, discarding result")), 1);
            QVERIFY(!session->dictation().pendingRefineResult());
            return;
        }
        QCOMPARE(machine().state(), refineTimedOut());
        // The time-out's own message stays; a late answer writes none.
        QCOMPARE(session->errorMessage(), messageBefore);
        if (status == 200) {
            QCOMPARE(session->dictation().pendingRefineResult(), std::optional(QStringLiteral("Late text")));
            QCOMPARE(log->count(QStringLiteral("Cached refine result for instant retry chars=9")), 1);
        } else {
            QVERIFY(!session->dictation().pendingRefineResult());
        }
    }

    // With an error on screen the transcript is completed as it is, with the punctuation preference.
    void anErrorSkipsTheRefinement() {
        prepare(DrivenState::finishing, QStringLiteral("Short words."), OutputMode::direct);
        session->setErrorMessage(QStringLiteral("Something failed"));
        TestSupport::await(session->completion().continueWithRefining(preparedTranscript));
        QCOMPARE(refine->backEnd.requestCount(refineRoute), 0);
        QCOMPARE(completedText(), std::optional(QStringLiteral("Short words")));
    }

    // The first rule that applies shapes the final text: the early raw delivery of this session, a
    // translation, a voice edit (unless its instruction is about punctuation), the stored mode in direct
    // mode only.
    void punctuationPrecedence_data() {
        QTest::addColumn<QString>("storedMode");
        QTest::addColumn<OutputMode::Value>("mode");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("expected");
        QTest::newRow("early raw delivery of this session wins")
            << "noSentenceFinalPunctuation" << OutputMode::prompt << "early raw"
            << ""
            << "Send it today";
        QTest::newRow("early raw delivery of an older session is ignored")
            << "smart" << OutputMode::prompt << "stale early raw"
            << ""
            << "Send it today.";
        QTest::newRow("a translation is kept as refined")
            << "noSentenceFinalPunctuation" << OutputMode::direct << "translation"
            << ""
            << "Send it today.";
        QTest::newRow("a voice edit takes the stored mode")
            << "noSentenceFinalPunctuation" << OutputMode::direct << "edit"
            << "make it formal"
            << "Send it today";
        QTest::newRow("a voice edit about punctuation is kept")
            << "noSentenceFinalPunctuation" << OutputMode::direct << "edit"
            << "add a period at the end"
            << "Send it today.";
        QTest::newRow("direct mode takes the stored mode")
            << "noSentenceFinalPunctuation" << OutputMode::direct << ""
            << ""
            << "Send it today";
        QTest::newRow("direct mode, smart") << "smart" << OutputMode::direct << ""
                                            << ""
                                            << "Send it today";
        QTest::newRow("prompt mode is kept") << "noSentenceFinalPunctuation" << OutputMode::prompt << ""
                                             << ""
                                             << "Send it today.";
        QTest::newRow("chat mode is kept") << "noSentenceFinalPunctuation" << OutputMode::chat << ""
                                           << ""
                                           << "Send it today.";
        QTest::newRow("bash mode is kept") << "noSentenceFinalPunctuation" << OutputMode::bash << ""
                                           << ""
                                           << "Send it today.";
    }
    void punctuationPrecedence() {
        QFETCH(QString, storedMode);
        QFETCH(OutputMode::Value, mode);
        QFETCH(QString, rule);
        QFETCH(QString, instruction);
        QFETCH(QString, expected);
        OrvoKeyboard::AppConfig::sharedDefaults()->set(
            storedMode, TessimarCore::DictationPunctuationMode::userDefaultsKey);
        session->setCurrentMode(mode);
        if (rule.contains(QStringLiteral("early raw"))) {
            TessimarCore::StreamingTranscriptionResult whole;
            whole.text = QStringLiteral("send it today");
            const TessimarCore::StopTranscriptionResult::EarlyRawDelivery delivery{
                whole, {}, TessimarCore::DictationPunctuationMode::noSentenceFinalPunctuation, {}, {}};
            session->dictation().earlyRawDelivery = delivery;
            // A newer dictation never sees the early raw text of the one before.
            if (rule == QLatin1String("stale early raw"))
                session->beginDictation();
        }
        if (rule == QLatin1String("translation"))
            session->setTranslationLanguage(TessimarCore::TranslationLanguage::english());
        if (rule == QLatin1String("edit")) {
            session->dictation().editSelection.isEditing = true;
            session->dictation().transcript.raw = instruction;
        }
        QCOMPARE(session->completion().applyingPunctuationPreference(QStringLiteral("Send it today.")),
                 expected);
    }

    // A dangerous command in bash mode shows its warning and goes on after 1.5 s; anything else completes
    // at once.
    void dangerousBashCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("warned");
        QTest::newRow("a dangerous command") << "rm -rf /" << false << true;
        QTest::newRow("a harmless command") << "ls -la" << false << false;
        QTest::newRow("a voice edit is not checked") << "rm -rf /" << true << false;
    }
    void dangerousBashCommand() {
        QFETCH(QString, command);
        QFETCH(bool, editing);
        QFETCH(bool, warned);
        refine->answer(200, command);
        prepare(DrivenState::finishing, QStringLiteral("list the files"), OutputMode::bash);
        session->dictation().editSelection.isEditing = editing;
        if (editing)
            session->dictation().editSelection.selectedText = QStringLiteral("ls");
        const TessimarCore::DangerousCommandCheck check = OutputMode::isDangerousCommand(command);
        QCOMPARE(check.isDangerous, command.startsWith(QStringLiteral("rm")));

        QCoro::Task<> running = session->completion().continueWithRefining(preparedTranscript);
        if (!warned) {
            TestSupport::await(std::move(running));
            QVERIFY(completedText());
            QVERIFY(!session->overlayPresenter().overlay().toast);
            QCOMPARE(log->countContaining(QStringLiteral("Dangerous bash command detected")), 0);
            return;
        }
        const auto pause = [this] {
            const auto& requests = sleeps.requests();
            return std::find_if(requests.begin(), requests.end(), [](const auto& request) {
                return request.duration == std::chrono::milliseconds(1500);
            });
        };
        QTRY_VERIFY(pause() != sleeps.requests().end());
        QCOMPARE(session->overlayPresenter().overlay().toast,
                 std::optional(ToastContent::warning(
                     QStringLiteral("⚠️ ") + check.reason.value_or(QStringLiteral("Dangerous command")))));
        QCOMPARE(log->count(QStringLiteral("Dangerous bash command detected: ") +
                            check.reason.value_or(QStringLiteral("unknown"))),
                 1);
        // Still finishing while the warning is read.
        QVERIFY(!completedText());
        QCOMPARE(machine().state(), AppState(AppState::Finishing{}));
        pause()->done->resolve(true);
        TestSupport::await(std::move(running));
        QCOMPARE(completedText(), std::optional(command));
    }

    // The record of a dictation is saved once: after the insertion, or at once when nothing is inserted;
    // a pending save of an older session is dropped.
    void historyAfterInsertion_data() {
        QTest::addColumn<bool>("willInsert");
        QTest::addColumn<bool>("newerSession");
        QTest::addColumn<int>("savedAtCompletion");
        QTest::addColumn<int>("savedAtInsertion");
        QTest::newRow("text to insert") << true << false << 0 << 1;
        QTest::newRow("nothing to insert") << false << false << 1 << 1;
        QTest::newRow("a newer session meanwhile") << true << true << 0 << 0;
    }
    void historyAfterInsertion() {
        QFETCH(bool, willInsert);
        QFETCH(bool, newerSession);
        QFETCH(int, savedAtCompletion);
        QFETCH(int, savedAtInsertion);
        prepare(DrivenState::finishing, QStringLiteral("saved words"));
        QVERIFY(session->completion().completeRefinementIfCurrent(preparedTranscript));
        QVERIFY(session->dictation().historyPendingInsertion);
        if (newerSession)
            session->beginDictation();
        session->processingDidComplete(willInsert);
        QCOMPARE(int(store->records().size()), savedAtCompletion);
        session->completion().saveHistoryAfterInsertionIfPending();
        session->completion().saveHistoryAfterInsertionIfPending();
        QCOMPARE(int(store->records().size()), savedAtInsertion);
        QVERIFY(!session->dictation().historyPendingInsertion);
    }

    // The usage context goes into the record only for a plain dictation of the current attempt.
    void usageContext_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("plain dictation") << "plain" << true;
        QTest::newRow("another attempt") << "other attempt" << false;
        QTest::newRow("a voice edit") << "edit" << false;
        QTest::newRow("a retry") << "retry" << false;
    }
    void usageContext() {
        QFETCH(QString, variant);
        QFETCH(bool, recorded);
        prepare(variant == "retry" ? DrivenState::retrying : DrivenState::finishing, QStringLiteral("words"));
        const std::optional<TessimarCore::RecordingAttemptID> current = machine().currentRecordingAttemptID();
        QVERIFY(current);
        session->starting().setCaptureUsageContext(DictationStart::CaptureUsageAttempt{
            variant == "other attempt" ? TessimarCore::RecordingAttemptID() : *current,
            TessimarCore::CaptureUsageContext::onboardingPractice});
        if (variant == "edit") {
            session->dictation().editSelection.isEditing = true;
            session->dictation().editSelection.selectedText = QStringLiteral("old");
        }
        QVERIFY(session->completion().completeRefinementIfCurrent(preparedTranscript));
        QVERIFY(session->dictation().historyPendingInsertion);
        QCOMPARE(session->dictation().historyPendingInsertion->usageContext.has_value(), recorded);
    }
};

ORVO_TEST_MAIN(tst_RefinementContinuation)
#include "tst_RefinementContinuation.moc"
