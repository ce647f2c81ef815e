#include "ManualSleeps.h"
#include "ScriptedRecordingOutputMuteWorker.h"
#include "SessionFixture.h"
#include "TestWindowProcess.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/Completion.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Config/ServiceOriginOverride.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Persistence/ModelContainer.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateXDisplay.h>
#include <TestSupport/RefusingPort.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/XTestInput.h>

#include <QCoreApplication>
#include <QEvent>
#include <QScopeGuard>
#include <QTest>

#include <App/MenuBarAppDelegate.h>
#include <MainProgramLink/HistoryRetryHandler.h>
#include <Platform/X11/FrontApplication.h>
#include <Services/EditTracker.h>
#include <Services/RecordingOutputMuteController.h>
#include <Services/RecordingSoundPlayer.h>
#include <State/MenuBarAppState.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using OrvoKeyboard::ModelContainer;
using Delays = QList<std::chrono::milliseconds>;

namespace {

// A delegate over a store whose opening the test decides, a session of the fixture's kind whose output
// worker can hold the termination, start-up steps that only note that they ran (or, given the application
// in front, the application-switch listener alone), and an exit that counts.
struct DelegateUnderTest {
    ManualSleeps sleeps;
    std::shared_ptr<ScriptedRecordingOutputMuteWorker> worker =
        std::make_shared<ScriptedRecordingOutputMuteWorker>();
    std::unique_ptr<MenuBarAppState> session;
    std::shared_ptr<CommonKit::Completion<bool>> storeGate;
    bool storeOpens = false;
    int storeOpenCount = 0;
    QList<CommonKit::CancellationToken> storeOpenTokens;
    int announcements = 0;
    QStringList ranSteps;
    int exits = 0;
    // The clipboard hand-overs, each with the exits before it.
    QList<int> clipboardHandOvers;
    std::unique_ptr<MenuBarAppDelegate> delegate;

    explicit DelegateUnderTest(bool unitTestHost = false, FrontApplication* front = nullptr) {
        MenuBarAppState::Collaborators collaborators = Testing::sessionCollaborators();
        collaborators.recordingOutputController = std::make_shared<RecordingOutputMuteController>(worker);
        session = Testing::makeSession(std::move(collaborators));

        MenuBarAppDelegate::Collaborators delegateCollaborators;
        delegateCollaborators.unitTestHost = unitTestHost;
        delegateCollaborators.preparationSteps = {
            []() -> QCoro::Task<> { co_return; },
            [this](CommonKit::CancellationToken token) { return openStore(std::move(token)); },
            [](std::shared_ptr<ModelContainer> container) -> QCoro::Task<> {
                // The lifetime totals row, as the helper's preparation makes it.
                const auto store = std::make_shared<OrvoKeyboard::LifetimeStatsStore>(
                    std::move(container), OrvoKeyboard::AppConfig::sharedDefaults());
                co_await store->prepare();
            },
            [this] { ++announcements; }};
        delegateCollaborators.sleep = sleeps.sleep();
        delegateCollaborators.session = [this]() -> MenuBarAppState& { return *session; };
        delegateCollaborators.frontApplication = front;
        delegateCollaborators.startupSteps = [this, front](MenuBarAppDelegate& delegate) {
            if (front)
                return QList<MenuBarAppDelegate::StartupStep>{
                    {QStringLiteral("application switch listener"),
                     [&delegate] { delegate.setupAppSwitchListener(); }}};
            return QList<MenuBarAppDelegate::StartupStep>{
                {QStringLiteral("listeners"), [this] { ranSteps << QStringLiteral("listeners"); }},
                {QStringLiteral("key monitor"), [this] { ranSteps << QStringLiteral("key monitor"); }}};
        };
        delegateCollaborators.exitApplication = [this] { ++exits; };
        delegateCollaborators.handOverClipboard = [this] { clipboardHandOvers << exits; };
        delegate = std::make_unique<MenuBarAppDelegate>(std::move(delegateCollaborators));
    }

    ~DelegateUnderTest() {
        delegate.reset();
        sleeps.finishAll();
        Testing::drainEvents();
        session.reset();
        Testing::drainEvents();
    }

    QCoro::Task<std::shared_ptr<ModelContainer>> openStore(CommonKit::CancellationToken token) {
        ++storeOpenCount;
        storeOpenTokens << token;
        if (storeGate)
            co_await CommonKit::awaitCompletion(storeGate);
        if (!storeOpens)
            co_return std::shared_ptr<ModelContainer>();
        const OrvoKeyboard::ModelSchema& schema = OrvoKeyboard::DatabaseMigrator::personalStoreSchema();
        co_return ModelContainer::open(schema, {{QStringLiteral("Test"), schema, QString(), true}});
    }

    // The store opened and the start-up ran.
    bool launch() {
        storeOpens = true;
        delegate->applicationDidFinishLaunching();
        return QTest::qWaitFor([this] { return delegate->didFinishPreparedLaunch(); });
    }
};

enum class QuitRoute { terminate, quitEvent };

void quit(MenuBarAppDelegate& delegate, QuitRoute route) {
    if (route == QuitRoute::terminate) {
        delegate.terminate();
        return;
    }
    // What QCoreApplication::quit() sends while the event loop runs.
    QEvent event(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
}

void addQuitRoutes() {
    QTest::addColumn<QuitRoute>("route");
    QTest::newRow("quit route") << QuitRoute::terminate;
    QTest::newRow("application quit") << QuitRoute::quitEvent;
}

} // namespace

Q_DECLARE_METATYPE(QuitRoute)
Q_DECLARE_METATYPE(QList<TessimarCore::KeyboardShortcut>)

class tst_MenuBarAppDelegate : public QObject {
    Q_OBJECT

    // For the application switches: the user, another application that stays open, and the application
    // in front on this program's display.
    std::unique_ptr<TestSupport::XTestInput> m_user;
    std::unique_ptr<TestWindowProcess> m_other;
    std::unique_ptr<FrontApplication> m_front;

    bool startOtherApplication() {
        if (m_front)
            return true;
        TestSupport::PrivateXDisplay& display = TestSupport::PrivateXDisplay::forThisProgram();
        if (!display.isRunning())
            return false;
        m_user = std::make_unique<TestSupport::XTestInput>(display.name());
        m_other = std::make_unique<TestWindowProcess>(TestWindowProcess::Options{
            QStringLiteral("Other"), QStringLiteral("org.example.Other"), QStringLiteral("Other")});
        if (!m_other->waitUntilReady())
            return false;
        m_front = std::make_unique<FrontApplication>(display.name().toLocal8Bit());
        return m_front->isConnected();
    }

    bool bringToFront(TestWindowProcess& window) {
        m_user->setFocus(window.windowID());
        return QTest::qWaitFor([&] { return m_front->processIdentifier() == window.processID(); }, 20000);
    }

private Q_SLOTS:
    void cleanup() { Testing::drainEvents(); }

    void cleanupTestCase() {
        m_front.reset();
        m_other.reset();
        m_user.reset();
    }

    // Nothing of the helper runs while the store is not ready: no session, no listeners, no key monitor.
    void startUpWaitsForTheStore() {
        DelegateUnderTest helper;
        helper.storeOpens = true;
        helper.storeGate = std::make_shared<CommonKit::Completion<bool>>();
        helper.delegate->applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitFor([&] { return helper.storeOpenCount == 1; }));
        QVERIFY(!helper.delegate->appState());
        QVERIFY(helper.ranSteps.isEmpty());
        QCOMPARE(helper.announcements, 0);

        helper.storeGate->resolve(true);
        QVERIFY(QTest::qWaitFor([&] { return helper.delegate->didFinishPreparedLaunch(); }));
        QCOMPARE(helper.delegate->appState(), helper.session.get());
        QVERIFY(helper.session->modelContext());
        QVERIFY(helper.delegate->lifetimeStatsStore());
        QCOMPARE(helper.announcements, 1);
        QCOMPARE(helper.ranSteps, (QStringList{QStringLiteral("listeners"), QStringLiteral("key monitor")}));

        helper.delegate->finishLaunchingAfterDatabasePreparation();
        helper.delegate->applicationDidFinishLaunching();
        QTest::qWait(20);
        QCOMPARE(helper.ranSteps.size(), 2);
        QCOMPARE(helper.storeOpenCount, 1);
    }

    void failedAttemptsRetryOnTheBackOff() {
        DelegateUnderTest helper;
        helper.delegate->applicationDidFinishLaunching();
        for (int failure = 1; failure <= 4; ++failure) {
            QVERIFY(helper.sleeps.waitForPending());
            QCOMPARE(helper.storeOpenCount, failure);
            helper.sleeps.finishOldest();
            QVERIFY(QTest::qWaitFor([&] { return helper.storeOpenCount == failure + 1; }));
        }
        QCOMPARE(helper.sleeps.durations(), (Delays{30s, 60s, 300s, 300s}));
        QVERIFY(!helper.delegate->appState());
        QVERIFY(helper.ranSteps.isEmpty());
    }

    // A second start of the helper makes the running one active: the waiting retry is dropped, an attempt
    // runs at once and the back-off goes on where it was.
    void activationSupersedesTheWaitingRetry() {
        DelegateUnderTest helper;
        helper.delegate->applicationDidFinishLaunching();
        QVERIFY(helper.sleeps.waitForPending());
        helper.sleeps.finishOldest();
        QVERIFY(helper.sleeps.waitForPending());
        QCOMPARE(helper.sleeps.durations(), (Delays{30s, 60s}));

        helper.delegate->applicationDidBecomeActive();
        QVERIFY(QTest::qWaitFor([&] { return helper.storeOpenCount == 3; }));
        QVERIFY(helper.sleeps.waitForPending());
        QCOMPARE(helper.sleeps.durations(), (Delays{30s, 60s, 300s}));
        QCOMPARE(helper.sleeps.pendingCount(), 1);

        // An activation while an attempt runs starts no second one.
        helper.storeGate = std::make_shared<CommonKit::Completion<bool>>();
        helper.storeOpens = true;
        helper.delegate->applicationDidBecomeActive();
        QVERIFY(QTest::qWaitFor([&] { return helper.storeOpenCount == 4; }));
        helper.delegate->applicationDidBecomeActive();
        helper.storeGate->resolve(true);
        QVERIFY(QTest::qWaitFor([&] { return helper.delegate->didFinishPreparedLaunch(); }));
        QCOMPARE(helper.storeOpenCount, 4);
        QCOMPARE(helper.ranSteps.size(), 2);
    }

    // Made active once ready (another start of the helper, or the main program's Reopen), the helper
    // reloads the counters the main program may have changed, and prepares no store again.
    void activationOfAReadyHelperReloadsTheCounters() {
        // Every service address refuses, so the activation's region refresh stays on this machine.
        TestSupport::RefusingPort refusing;
        const CommonKit::BundleInfo previous = CommonKit::BundleInfo::main();
        CommonKit::BundleInfo bundle =
            OrvoKeyboard::ProgramBundleInfo::builtIn(OrvoKeyboard::ProgramBundleInfo::Program::helper);
        for (const QString& key : OrvoKeyboard::ServiceOriginOverride::keys())
            bundle.infoDictionary.insert(key, QStringLiteral("http://127.0.0.1:%1").arg(refusing.port()));
        CommonKit::BundleInfo::setMain(bundle);
        const auto restore = qScopeGuard([&] { CommonKit::BundleInfo::setMain(previous); });

        DelegateUnderTest helper;
        QVERIFY(helper.launch());
        const std::shared_ptr<TestSupport::CapturingLog> log = TestSupport::CapturingLog::install();
        const auto uninstall = qScopeGuard([] { TestSupport::CapturingLog::uninstall(); });
        // The counters come from the lifetime totals once the store is ready.
        const QString reloaded = QStringLiteral("Loaded lifetime stats: ");

        helper.delegate->applicationDidBecomeActive();
        QCOMPARE(log->countContaining(reloaded), 1);
        QCOMPARE(helper.storeOpenCount, 1);
        QCOMPARE(helper.sleeps.pendingCount(), 0);
        QCOMPARE(helper.ranSteps.size(), 2);
    }

    void quitBeforeTheStoreIsReadyEndsAtOnce_data() { addQuitRoutes(); }
    void quitBeforeTheStoreIsReadyEndsAtOnce() {
        QFETCH(QuitRoute, route);
        DelegateUnderTest helper;
        helper.storeOpens = true;
        helper.storeGate = std::make_shared<CommonKit::Completion<bool>>();
        helper.delegate->applicationDidFinishLaunching();
        QVERIFY(QTest::qWaitFor([&] { return helper.storeOpenCount == 1; }));

        quit(*helper.delegate, route);
        QCOMPARE(helper.exits, 1);
        QVERIFY(!helper.delegate->hasPendingTermination());
        QVERIFY(helper.storeOpenTokens.first().isCancelled());
        QVERIFY(helper.worker->calls.isEmpty());

        // The open that was under way finishes, but nothing starts any more.
        helper.storeGate->resolve(true);
        QTest::qWait(20);
        QVERIFY(!helper.delegate->didFinishPreparedLaunch());
        QVERIFY(helper.ranSteps.isEmpty());
        QCOMPARE(helper.sleeps.pendingCount(), 0);
        QCOMPARE(helper.exits, 1);
    }

    // Quitting waits for the session to settle capture and output; a second quit meanwhile prepares
    // nothing more, and the helper ends once.
    void secondQuitWhileTheFirstWaits_data() { addQuitRoutes(); }
    void secondQuitWhileTheFirstWaits() {
        QFETCH(QuitRoute, route);
        DelegateUnderTest helper;
        QVERIFY(helper.launch());
        helper.worker->restoreGate = std::make_shared<CommonKit::Completion<bool>>();

        quit(*helper.delegate, route);
        QVERIFY(helper.delegate->hasPendingTermination());
        QVERIFY(QTest::qWaitFor([&] {
            return helper.worker->calls.contains(QStringLiteral("restoreConfirmedCaptureImmediately"));
        }));
        QCOMPARE(helper.exits, 0);

        quit(*helper.delegate, route);
        helper.delegate->terminate();
        QTest::qWait(20);
        QCOMPARE(helper.worker->calls.count(QStringLiteral("restoreConfirmedCaptureImmediately")), 1);
        QCOMPARE(helper.exits, 0);

        QVERIFY(helper.clipboardHandOvers.isEmpty());

        helper.worker->restoreGate->resolve(true);
        QVERIFY(QTest::qWaitFor([&] { return helper.exits == 1; }));
        QVERIFY(!helper.delegate->hasPendingTermination());
        quit(*helper.delegate, route);
        QTest::qWait(20);
        QCOMPARE(helper.exits, 1);
        QCOMPARE(helper.worker->calls.count(QStringLiteral("restoreConfirmedCaptureImmediately")), 1);
        // The clipboard the helper serves went on once, after capture settled and before the loop ended.
        QCOMPARE(helper.clipboardHandOvers, QList<int>{0});
    }

    // The start-up makes the cue player before the trigger keys are watched, and it loads both cues at
    // once, so the first dictation's start cue does not wait for them.
    void startUpLoadsBothCuesBeforeTheKeysAreWatched() {
        DelegateUnderTest helper;
        QVERIFY(helper.launch());
        QStringList names;
        const QList<MenuBarAppDelegate::StartupStep> steps = helper.delegate->helperStartupSteps();
        for (const MenuBarAppDelegate::StartupStep& step : steps)
            names.append(step.name);
        const qsizetype cues = names.indexOf(QStringLiteral("sound feedback"));
        QVERIFY(cues >= 0);
        QVERIFY(cues < names.indexOf(QStringLiteral("audio recovery and key monitor")));
        steps[cues].run();
        const auto player = std::dynamic_pointer_cast<RecordingSoundPlayer>(helper.session->soundFeedback());
        QVERIFY(player);
        QTRY_VERIFY(player->isLoaded());
        QVERIFY(player->isAvailable(true));
        QVERIFY(player->isAvailable(false));
    }

    // Inside a unit-test program the helper starts nothing live, ignores activation and quits at once.
    // Right after the history retry handler the shared edit tracker gets its window and the edit detection
    // handler as its callback, which records on the helper's store; the tracker stays unarmed.
    void editDetectionIsWiredAfterTheRetryHandler() {
        DelegateUnderTest helper;
        QVERIFY(helper.launch());
        const QList<MenuBarAppDelegate::StartupStep> steps = helper.delegate->helperStartupSteps();
        QStringList names;
        for (const MenuBarAppDelegate::StartupStep& step : steps)
            names.append(step.name);
        const qsizetype retry = names.indexOf(QStringLiteral("history retry handler"));
        QVERIFY(retry >= 0);
        QCOMPARE(names.value(retry + 1), QStringLiteral("edit detection"));
        EditTracker& tracker = EditTracker::shared();
        tracker.windowSeconds = 1;
        tracker.onEditDetected = {};
        steps[retry].run();
        steps[retry + 1].run();
        QVERIFY(helper.delegate->retryHandler());
        QCOMPARE(tracker.windowSeconds, 15.0);
        QVERIFY(tracker.onEditDetected);
        QVERIFY(!tracker.isArmed());

        const auto log = TestSupport::CapturingLog::install();
        EditDetectionEvent event;
        event.refinedText = QStringLiteral("inserted");
        event.sessionId = QUuid::createUuid();
        tracker.onEditDetected(event);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining(QStringLiteral("HANDLED outcome=FAILED reason=abort matched=0")), 1);
        tracker.onEditDetected = {};
    }

    void unitTestHostStartsNothing() {
        DelegateUnderTest helper(true);
        helper.storeOpens = true;
        helper.delegate->applicationDidFinishLaunching();
        helper.delegate->applicationDidBecomeActive();
        QTest::qWait(20);
        QCOMPARE(helper.storeOpenCount, 0);
        QVERIFY(!helper.delegate->appState());
        helper.delegate->terminate();
        QCOMPARE(helper.exits, 1);
    }

    // Alerts name the variant's product from the launch on, before the store is ready and in a test host.
    void alertsNameTheProduct_data() {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("name");
        QTest::newRow("beta") << QVariantMap{{QStringLiteral("AppVariant"), QStringLiteral("beta")}}
                              << QStringLiteral("OrvoKeyboard Beta");
        QTest::newRow("a display name of its own")
            << QVariantMap{{QStringLiteral("AppDisplayName"), QStringLiteral("Orvo Dictée")}}
            << QStringLiteral("Orvo Dictée");
    }
    void alertsNameTheProduct() {
        QFETCH(QVariantMap, info);
        QFETCH(QString, name);
        const CommonKit::BundleInfo before = CommonKit::BundleInfo::main();
        const QString previousName = TessimarCore::alertAppName();
        CommonKit::BundleInfo variant = before;
        for (auto it = info.cbegin(); it != info.cend(); ++it)
            variant.infoDictionary.insert(it.key(), it.value());
        CommonKit::BundleInfo::setMain(variant);
        const auto restore = qScopeGuard([&before, &previousName] {
            CommonKit::BundleInfo::setMain(before);
            TessimarCore::configureAlertAppName(previousName);
        });
        DelegateUnderTest helper(true);
        helper.delegate->applicationDidFinishLaunching();
        QCOMPARE(TessimarCore::alertAppName(), name);
    }

    // Once its services are up the helper tells the user which key dictates: the key caps of the first
    // primary shortcut the main program stored, or Right Ctrl (the Fn key's part) when it stored none.
    void onboardingReadyHintNamesTheTriggerKey_data() {
        using TessimarCore::KeyboardShortcut;
        QTest::addColumn<QList<KeyboardShortcut>>("primary");
        QTest::addColumn<QString>("label");
        QTest::newRow("the default")
            << TessimarCore::ShortcutConfiguration::defaultConfiguration().primaryModifiers << "Right Ctrl";
        QTest::newRow("a chord first")
            << QList{KeyboardShortcut::fnSpace(), KeyboardShortcut::fn()} << "Right Ctrl + Space";
        QTest::newRow("none: the Fn key's part") << QList<KeyboardShortcut>{} << "Right Ctrl";
    }
    void onboardingReadyHintNamesTheTriggerKey() {
        QFETCH(QList<TessimarCore::KeyboardShortcut>, primary);
        QFETCH(QString, label);
        TessimarCore::ShortcutConfiguration configuration =
            TessimarCore::ShortcutConfiguration::defaultConfiguration();
        configuration.primaryModifiers = primary;
        configuration.save(OrvoKeyboard::AppConfig::appGroupId());
        TessimarCore::HintManager& hints = TessimarCore::HintManager::shared();
        hints.resetAllHints();
        const auto forget = qScopeGuard([&hints] {
            hints.resetAllHints();
            OrvoKeyboard::AppConfig::sharedDefaults()->removeObject(
                TessimarCore::ShortcutConfiguration::userDefaultsKey);
        });

        MenuBarAppDelegate::triggerOnboardingReadyHint();
        QVERIFY(hints.activeHint());
        QCOMPARE(hints.activeHint()->type, TessimarCore::HintType::onboardingReady);
        QCOMPARE(hints.activeHint()->shortcutKey, std::optional(label));
    }

    // Coming to front, the helper's own windows and the main program's tell nothing about where the user
    // dictates; any other application refreshes the session's context. Each switch is followed by one to
    // another application, whose refresh comes after any the first switch started.
    void appSwitchRefreshesTheContext_data() {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<int>("refreshes");
        using OrvoKeyboard::ProgramBundleInfo::Program;
        QTest::newRow("the helper") << *OrvoKeyboard::ProgramBundleInfo::builtIn(Program::helper).identifier
                                    << 0;
        QTest::newRow("the main program")
            << *OrvoKeyboard::ProgramBundleInfo::builtIn(Program::mainApplication).identifier << 0;
        QTest::newRow("another application") << QStringLiteral("org.example.Editor") << 1;
        QTest::newRow("a window with its class only") << QString() << 1;
    }
    void appSwitchRefreshesTheContext() {
        QFETCH(QString, identity);
        QFETCH(int, refreshes);
        // This program speaks as the helper.
        const CommonKit::BundleInfo previous = CommonKit::BundleInfo::main();
        CommonKit::BundleInfo::setMain(
            OrvoKeyboard::ProgramBundleInfo::builtIn(OrvoKeyboard::ProgramBundleInfo::Program::helper));
        const auto restore = qScopeGuard([&] { CommonKit::BundleInfo::setMain(previous); });
        QVERIFY(startOtherApplication());
        TestWindowProcess switched({QStringLiteral("SwitchedTo"), identity, QStringLiteral("Switched to")});
        QVERIFY(switched.waitUntilReady());
        // Whatever window held the focus before, start from the other application.
        QVERIFY(bringToFront(*m_other));

        const std::shared_ptr<TestSupport::CapturingLog> log = TestSupport::CapturingLog::install();
        const auto uninstall = qScopeGuard([] { TestSupport::CapturingLog::uninstall(); });
        const QString refreshed = QStringLiteral("Context updated on app switch");
        {
            DelegateUnderTest helper(false, m_front.get());
            QVERIFY(helper.launch());
            QVERIFY(log->contains(QStringLiteral("App switch listener configured")));
            QVERIFY(bringToFront(switched));
            QVERIFY(bringToFront(*m_other));
            QVERIFY(QTest::qWaitFor([&] { return log->count(refreshed) >= refreshes + 1; }, 20000));
            Testing::drainEvents();
            QCOMPARE(log->count(refreshed), refreshes + 1);
        }
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppDelegate)
#include "tst_MenuBarAppDelegate.moc"
