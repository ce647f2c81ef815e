#include "SessionFixture.h"
#include "SimulatedKeyInput.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/InputAbstraction/KeyboardEventSequenceBuilder.h>
#include <TessimarCore/InputAbstraction/MockKeyboardInputSource.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <App/KeyMonitorWiring.h>
#include <Dictation/DictationContexts.h>
#include <Services/KeyboardInputCoordinator.h>
#include <chrono>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using namespace TessimarCore;

Q_DECLARE_METATYPE(OrvoKeyboardHelper::Testing::DrivenState)
Q_DECLARE_METATYPE(OrvoKeyboardHelper::OverlayPresentation)

namespace {

// What the routines may log; a row that expects no line checks that none of these appeared.
const QStringList routineLogs{QStringLiteral("push-to-talk"), QStringLiteral("hands-free mode started"),
                              QStringLiteral("→ switched to"), QStringLiteral("mode stopped"),
                              QStringLiteral("Recording startup cancel requested")};

} // namespace

// The key monitor's intents wired to a session whose machine the test drives (through inert side effects)
// and to a coordinator fed by a simulated key source.
class tst_KeyMonitorWiring : public QObject {
    Q_OBJECT

    std::unique_ptr<SimulatedKeyInput> input;
    std::unique_ptr<HintManager> hints;
    std::unique_ptr<MenuBarAppState> session;
    std::unique_ptr<MachineDriver> driver;
    std::unique_ptr<KeyMonitorWiring> wiring;
    int monitoringStarts = 0;
    // Each pre-connection, with the attempt whose context was being prefetched at that moment.
    QList<std::pair<RecordingAttemptID, std::optional<RecordingAttemptID>>> preconnects;
    ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();

    void keys(const KeyboardEventSequenceBuilder& sequence) { input->keys(sequence); }
    static void runQueued() { SimulatedKeyInput::runQueued(); }

private Q_SLOTS:
    void init() {
        input = std::make_unique<SimulatedKeyInput>();
        hints = std::make_unique<HintManager>(
            CommonSettings::UserDefaults::suite(QStringLiteral("key-wiring-hints")));
        hints->setTimerStarter([](QTimer&) {});
        hints->resetAllHints();
        session = makeSession();
        driver = std::make_unique<MachineDriver>(session->stateMachine());
        monitoringStarts = 0;
        preconnects.clear();
        configuration = ShortcutConfiguration::defaultConfiguration();
        KeyMonitorWiring::Dependencies dependencies;
        dependencies.coordinator = input->coordinator.get();
        dependencies.hintManager = hints.get();
        dependencies.loadConfiguration = [this] { return configuration; };
        dependencies.startMonitoring = [this] {
            ++monitoringStarts;
            input->coordinator->startWithPolling();
        };
        dependencies.preconnectStreaming = [this](const RecordingAttemptID& attemptID) {
            preconnects.append({attemptID, session->contexts().prefetchedContextAttemptID()});
        };
        wiring = std::make_unique<KeyMonitorWiring>(*session, std::move(dependencies));
    }

    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        wiring.reset();
        driver.reset();
        session.reset();
        input.reset();
        hints.reset();
        drainEvents();
    }

    // Each routine in each state: where the event lands, whether a new attempt began (prefetch, then
    // pre-connection) and the line logged. An empty `after` means nothing was sent; "*" that the machine
    // decides.
    void routesOverStates_data() {
        QTest::addColumn<DrivenState>("state");
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("began");
        QTest::addColumn<QString>("logged");
        const QString started = QStringLiteral("Right Ctrl push-to-talk started");
        const QString stopped = QStringLiteral("Right Ctrl push-to-talk stopped");
        QTest::newRow("press, idle") << DrivenState::idle << "press"
                                     << ".initializingForTapOrHold" << true << started;
        QTest::newRow("press, failure") << DrivenState::failure << "press"
                                        << ".initializingForTapOrHold" << true << started;
        QTest::newRow("press, error") << DrivenState::processingCancelled << "press"
                                      << ".initializingForTapOrHold" << true << started;
        // The machine keeps finishing (it only shows its finishing hint).
        QTest::newRow("press, finishing") << DrivenState::finishing << "press"
                                          << "" << false << "";
        QTest::newRow("press, holding") << DrivenState::awaitingLongPressOrTap << "press"
                                        << "" << false << "";
        QTest::newRow("press, stopping") << DrivenState::stopping << "press"
                                         << "" << false << "";
        QTest::newRow("press, hands-free") << DrivenState::recordingHandsFree << "press"
                                           << "*" << false << started;
        QTest::newRow("release, idle") << DrivenState::idle << "release"
                                       << "" << false << "";
        QTest::newRow("release, finishing") << DrivenState::finishing << "release"
                                            << "" << false << "";
        QTest::newRow("release, stopping") << DrivenState::stopping << "release"
                                           << "" << false << "";
        QTest::newRow("release, failure") << DrivenState::failure << "release"
                                          << "" << false << "";
        QTest::newRow("release, holding") << DrivenState::awaitingLongPressOrTap << "release"
                                          << "*" << false << stopped;
        QTest::newRow("hands-free, idle")
            << DrivenState::idle << "handsFree"
            << ".initializingForHandsFree" << true << "Right Ctrl+Space → hands-free mode started";
        QTest::newRow("hands-free, failure")
            << DrivenState::failure << "handsFree"
            << ".initializingForHandsFree" << true << "Right Ctrl+Space → hands-free mode started";
        QTest::newRow("translation, idle") << DrivenState::idle << "translation"
                                           << ".initializingForTranslation" << true
                                           << "Right Ctrl+Space → translation hands-free mode started";
        QTest::newRow("hands-free, initializing")
            << DrivenState::initializingForTapOrHold << "handsFree"
            << "*" << false << "Right Ctrl+Space → switched to hands-free during initialization";
        QTest::newRow("hands-free, holding")
            << DrivenState::awaitingLongPressOrTap << "handsFree"
            << "*" << false << "Right Ctrl+Space → switched to hands-free mode (recording continues)";
        QTest::newRow("hands-free, stopping") << DrivenState::stopping << "handsFree"
                                              << "" << false << "";
        QTest::newRow("hands-free, finishing") << DrivenState::finishing << "handsFree"
                                               << "" << false << "";
        QTest::newRow("middle mouse, idle")
            << DrivenState::idle << "middleMouse"
            << ".initializingForHandsFree" << true << "Middle mouse → hands-free mode started";
        QTest::newRow("middle mouse, hands-free") << DrivenState::recordingHandsFree << "middleMouse"
                                                  << "*" << false << "Hands-free mode stopped";
        QTest::newRow("stop, translation") << DrivenState::recordingTranslation << "stop"
                                           << "*" << false << "Translation hands-free mode stopped";
        QTest::newRow("stop, idle") << DrivenState::idle << "stop"
                                    << "" << false << "";
        QTest::newRow("escape, starting hands-free")
            << DrivenState::initializingForHandsFree << "escape"
            << "*" << false
            << "Recording startup cancel requested: source=escape state=.initializingForHandsFree";
        QTest::newRow("escape, hands-free") << DrivenState::recordingHandsFree << "escape"
                                            << "*" << false << "";
        QTest::newRow("escape, idle") << DrivenState::idle << "escape"
                                      << "" << false << "";
    }
    void routesOverStates() {
        QFETCH(DrivenState, state);
        QFETCH(QString, routine);
        QFETCH(QString, after);
        QFETCH(bool, began);
        QFETCH(QString, logged);
        driver->driveTo(state);
        const AppState before = session->stateMachine().state();
        const auto attemptBefore = session->stateMachine().currentRecordingAttemptID();
        const auto log = TestSupport::CapturingLog::install();
        const KeyboardShortcut primary = KeyboardShortcut::fn();
        if (routine == QLatin1String("press"))
            wiring->primaryDown(primary);
        else if (routine == QLatin1String("release"))
            wiring->primaryUp(primary);
        else if (routine == QLatin1String("handsFree"))
            wiring->startHandsFree(HandsFreeVariant::normal, QStringLiteral("Right Ctrl+Space"));
        else if (routine == QLatin1String("translation"))
            wiring->startHandsFree(HandsFreeVariant::translation, QStringLiteral("Right Ctrl+Space"));
        else if (routine == QLatin1String("middleMouse"))
            wiring->middleMouseToggle();
        else if (routine == QLatin1String("stop"))
            wiring->stopHandsFree();
        else
            wiring->cancelRequested();

        const AppState& current = session->stateMachine().state();
        if (after.isEmpty())
            QCOMPARE(current, before);
        else if (after != QLatin1String("*"))
            QCOMPARE(current.privacySafeLogDescription(), after);
        else
            QVERIFY(current != before);
        const auto attempt = session->stateMachine().currentRecordingAttemptID();
        if (began) {
            QVERIFY(attempt && attempt != attemptBefore);
            QCOMPARE(preconnects.size(), 1);
            QCOMPARE(preconnects[0].first, *attempt);
            // The context prefetch for the attempt started before the pre-connection.
            QCOMPARE(preconnects[0].second, attempt);
        } else {
            QVERIFY(preconnects.isEmpty());
        }
        if (logged.isEmpty()) {
            for (const QString& line : routineLogs)
                QCOMPARE(log->countContaining(line), 0);
        } else {
            QCOMPARE(log->count(logged), 1);
        }
    }

    // While the dictation finishes a press of the trigger key reaches the machine, which only shows its
    // processing hint; the hands-free key is not passed on at all.
    void keysWhileFinishing_data() {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<bool>("hinted");
        QTest::newRow("trigger key") << "press" << true;
        QTest::newRow("hands-free key") << "handsFree" << false;
    }
    void keysWhileFinishing() {
        QFETCH(QString, routine);
        QFETCH(bool, hinted);
        driver->driveTo(DrivenState::finishing);
        // From here on the session is the machine's side effects again, and shows what it refines.
        session->stateMachine().setSideEffects(session.get());
        session->overlayPresenter().setOverlay(OverlayPresentation{.container = ContainerPhase::refining});
        const auto log = TestSupport::CapturingLog::install();
        if (routine == QLatin1String("press"))
            wiring->primaryDown(KeyboardShortcut::fn());
        else
            wiring->startHandsFree(HandsFreeVariant::normal, QStringLiteral("Right Ctrl+Space"));
        QVERIFY(session->stateMachine().state().is<AppState::Finishing>());
        QCOMPARE(session->overlayPresenter().overlay().toast.has_value(), hinted);
        QCOMPARE(log->countContaining(QStringLiteral("push-to-talk started")), 0);
        QVERIFY(preconnects.isEmpty());
    }

    // The use-voice hint is asked for by a press from idle or an error, with the key caps.
    void pressAsksForTheUseVoiceHint_data() {
        QTest::addColumn<DrivenState>("state");
        QTest::addColumn<bool>("hinted");
        QTest::newRow("idle") << DrivenState::idle << true;
        QTest::newRow("failure") << DrivenState::failure << true;
        QTest::newRow("hands-free") << DrivenState::recordingHandsFree << false;
    }
    void pressAsksForTheUseVoiceHint() {
        QFETCH(DrivenState, state);
        QFETCH(bool, hinted);
        driver->driveTo(state);
        wiring->primaryDown(KeyboardShortcut::fn());
        QCOMPARE(hints->activeHint().has_value(), hinted);
        if (hinted)
            QCOMPARE(hints->activeHint()->shortcutKey, std::optional<QString>(QStringLiteral("Right Ctrl")));
    }

    // Escape while idle hides what the overlay shows, and touches nothing when it shows nothing.
    void escapeWhileIdle_data() {
        QTest::addColumn<OverlayPresentation>("overlay");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("nothing shown") << OverlayPresentation{} << false;
        QTest::newRow("bar shown") << OverlayPresentation{.container = ContainerPhase::idle} << true;
        QTest::newRow("only a toast")
            << OverlayPresentation{.toast = ToastContent{ToastContent::Success{true}}} << true;
    }
    void escapeWhileIdle() {
        QFETCH(OverlayPresentation, overlay);
        session->overlayPresenter().setOverlay(overlay);
        int changes = 0;
        session->overlayPresenter().setOnOverlayChanged(
            [&changes](const OverlayPresentation&) { ++changes; });
        wiring->cancelRequested();
        QTEST(changes > 0, "hidden");
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(session->stateMachine().state().isIdle());
    }

    // Through the coordinator: set-up loads the configuration, starts monitoring once, and a Right Ctrl
    // press and release from the key source start and end the tap-or-hold start.
    void setupWiresTheCoordinator() {
        const auto log = TestSupport::CapturingLog::install();
        wiring->setupFnKeyMonitor();
        QCOMPARE(monitoringStarts, 0);
        runQueued();
        QCOMPARE(monitoringStarts, 1);
        QVERIFY(log->contains(QStringLiteral("Loaded shortcut configuration (backup shortcuts: disabled)")));
        QVERIFY(log->contains(QStringLiteral("Modifier key (Fn/⌃⌥) push-to-talk and hands-free configured")));

        keys(KeyboardEventSequenceBuilder().flagsChanged(KeyModifiers::fn()));
        QCOMPARE(session->stateMachine().state().privacySafeLogDescription(),
                 QStringLiteral(".initializingForTapOrHold"));
        QCOMPARE(preconnects.size(), 1);
        QVERIFY(hints->activeHint().has_value());
        keys(KeyboardEventSequenceBuilder().flagsChanged({}));
        QVERIFY(log->contains(QStringLiteral("Right Ctrl push-to-talk stopped")));
        QVERIFY(wiring->isHandsFreeRecording() == false);
    }

    // A press the key source reported before the keys were bound (the one that had the store prepared) is
    // acted on once they are, and only then: a trigger key still held starts a tap-or-hold that ends on its
    // release, however long ago it went down; one let go meanwhile is a tap (its release is sent at once)
    // and a hands-free start starts hands-free, unless they came so long ago that nobody waits for them.
    void aPressBeforeBinding_data() {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("releasesSent");
        QTest::newRow("held") << "held" << 0 << ".initializingForTapOrHold" << 0;
        QTest::newRow("let go") << "let go" << 0 << ".initializingForTapOrHold" << 1;
        QTest::newRow("hands-free") << "hands-free" << 0 << ".initializingForHandsFree" << 0;
        QTest::newRow("none") << "none" << 0 << ".idle" << 0;
        QTest::newRow("held long ago") << "held" << 120 << ".initializingForTapOrHold" << 0;
        QTest::newRow("let go long ago") << "let go" << 120 << ".idle" << 0;
        QTest::newRow("hands-free long ago") << "hands-free" << 120 << ".idle" << 0;
    }
    void aPressBeforeBinding() {
        QFETCH(QString, press);
        QFETCH(int, secondsAgo);
        QFETCH(QString, after);
        QFETCH(int, releasesSent);
        const QString stopped = QStringLiteral("Right Ctrl push-to-talk stopped");
        const bool keyed = press == QLatin1String("held") || press == QLatin1String("let go");
        if (keyed)
            keys(KeyboardEventSequenceBuilder().flagsChanged(KeyModifiers::fn()));
        if (press == QLatin1String("let go"))
            keys(KeyboardEventSequenceBuilder().flagsChanged({}));
        if (press != QLatin1String("none"))
            wiring->actOnceBound({KeyboardShortcut::fn(),
                                  press == QLatin1String("hands-free")
                                      ? std::optional(HandsFreeVariant::normal)
                                      : std::nullopt,
                                  std::chrono::steady_clock::now() - std::chrono::seconds(secondsAgo)});
        const auto log = TestSupport::CapturingLog::install();
        wiring->setupFnKeyMonitor();
        QVERIFY(session->stateMachine().state().is<AppState::Idle>());
        runQueued();
        QCOMPARE(session->stateMachine().state().privacySafeLogDescription(), after);
        QCOMPARE(log->count(stopped), releasesSent);
        const bool began = after != QLatin1String(".idle");
        QCOMPARE(preconnects.size(), began ? 1 : 0);
        QCOMPARE(log->countContaining(QStringLiteral("Acting on the press that came before")), began ? 1 : 0);

        // The release of a held key reaches the machine; a second set-up acts on nothing again.
        if (press == QLatin1String("held"))
            keys(KeyboardEventSequenceBuilder().flagsChanged({}));
        QCOMPARE(log->count(stopped), keyed && began ? 1 : 0);
        wiring->setupFnKeyMonitor();
        runQueued();
        QCOMPARE(log->countContaining(QStringLiteral("Acting on the press that came before")), began ? 1 : 0);
        QCOMPARE(preconnects.size(), began ? 1 : 0);
    }

    // The session's cancel-context changes reach the processor: Escape is taken while a recording starts.
    void cancelContextReachesTheProcessor() {
        wiring->setupFnKeyMonitor();
        runQueued();
        driver->driveTo(DrivenState::recordingHandsFree);
        wiring->cancelContextChanged(true);
        const auto log = TestSupport::CapturingLog::install();
        keys(KeyboardEventSequenceBuilder().keyDown(53).keyUp(53));
        QVERIFY(!session->stateMachine().state().is<AppState::RecordingActive>());
    }

    // Reload replaces the configuration (suspended or not) and logs it; suspend and resume stop and start
    // the key source without counting.
    void reloadSuspendAndResume() {
        wiring->setupFnKeyMonitor();
        runQueued();
        QVERIFY(input->coordinator->isEnabled());
        const auto log = TestSupport::CapturingLog::install();
        wiring->suspendShortcutMonitoring();
        wiring->suspendShortcutMonitoring();
        runQueued();
        QVERIFY(!input->coordinator->isEnabled());
        QCOMPARE(log->count(QStringLiteral("Shortcut monitoring suspended (Settings window open)")), 2);

        configuration.enableBackupShortcuts = true;
        wiring->reloadShortcutConfiguration();
        runQueued();
        QCOMPARE(input->coordinator->configuration(), configuration);
        QVERIFY(!input->coordinator->isEnabled());
        QVERIFY(log->contains(QStringLiteral("Shortcut configuration reloaded:")));
        QVERIFY(log->countContaining(QStringLiteral("  Primary modifiers: keyCode=nil modifiers=%1, ")
                                         .arg(KeyboardShortcut::fn().requiredModifiers.rawValue)));
        QVERIFY(log->contains(QStringLiteral("  Backup shortcuts: enabled")));

        wiring->resumeShortcutMonitoring();
        runQueued();
        QVERIFY(input->coordinator->isEnabled());
        QCOMPARE(log->count(QStringLiteral("Shortcut monitoring resumed (Settings window closed)")), 1);
        QCOMPARE(monitoringStarts, 1);
    }
};

ORVO_TEST_MAIN(tst_KeyMonitorWiring)
#include "tst_KeyMonitorWiring.moc"
