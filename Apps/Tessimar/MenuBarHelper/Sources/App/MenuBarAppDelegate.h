#pragma once

#include <CommonAuth/AuthLossEvidence.h>
#include <CommonKit/TaskLauncher.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <Services/HelperDatabasePreparation.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {
class LifetimeStatsStore;
class ModelContainer;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

class FrontApplication;
class HistoryRetryHandler;
class KeyDetectionRequestHandler;
class KeyMonitorWiring;
class MainAppCommandListener;
class MenuBarAppState;
class MenuBarStatusItem;
class PermissionService;
class RecordingOverlayPresenter;
class UnpreparedStoreNotice;

// The helper's application object: the process entry, the store preparation that gates everything, the
// fixed order in which the helper's services come up once the store is ready, activation and the one
// termination path every quit route takes. Until the store is ready the helper observes nothing: no
// session, no requests from the main program, no analytics; only when an attempt at the store failed do
// the dictation shortcuts say why nothing starts, if its disk is full or read-only. Main thread only.
class MenuBarAppDelegate : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { terminateNow, terminateLater };

    // One step of the ordered start-up.
    struct StartupStep {
        QString name;
        std::function<void()> run;
    };

    // What the delegate is built with; every empty member gets the production default.
    struct Collaborators {
        // Default: the process runs inside a unit-test program ("ORVO_UNIT_TEST" set).
        std::optional<bool> unitTestHost;
        // The store preparation; empty members get the production steps.
        HelperDatabasePreparation::Steps preparationSteps;
        // The waits of the preparation and of its retries; default: CommonKit::sleepFor.
        HelperDatabasePreparation::Sleep sleep;
        // Default: MenuBarAppState::shared().
        std::function<MenuBarAppState&()> session;
        // What runs after the session is configured, in order; default: helperStartupSteps().
        std::function<QList<StartupStep>(MenuBarAppDelegate&)> startupSteps;
        // Ends the event loop once the termination is settled; default: QCoreApplication::exit(0).
        std::function<void()> exitApplication;
        // Tells which application is in front and of pointer presses; default: FrontApplication::shared().
        QPointer<FrontApplication> frontApplication;
        // Runs as the helper ends, so that the user's clipboard, which the helper serves after a paste,
        // outlives it; default (none in a unit-test host): pastes still waiting give the clipboard back
        // now, and it goes to the desktop's clipboard manager within clipboardHandOverBound.
        std::function<void()> handOverClipboard;
    };

    // How long the end of the helper waits for the clipboard manager to take the clipboard.
    static constexpr std::chrono::milliseconds clipboardHandOverBound{2000};

    explicit MenuBarAppDelegate(Collaborators collaborators = {}, QObject* parent = nullptr);
    ~MenuBarAppDelegate() override;

    // The event loop runs: starts the store preparation (none in a unit-test host).
    void applicationDidFinishLaunching();
    // The ordered start-up, once the store and the lifetime statistics are ready; runs at most once.
    void finishLaunchingAfterDatabasePreparation();
    // Another start of the helper, or the main program, asked this one to become active.
    void applicationDidBecomeActive();
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    // Every quit route: the tray and the popover, the main program's "quit" command, SIGTERM and SIGINT,
    // the end of the desktop session and QCoreApplication::quit() (the session's quit hook). Ends the
    // event loop once, after the session settled capture and output.
    void terminate();

    // The start-up steps after the session, in the helper's order.
    QList<StartupStep> helperStartupSteps();

    HelperDatabasePreparation& databasePreparation() const { return *m_databasePreparation; }
    // Nothing until the store became ready.
    MenuBarAppState* appState() const;
    bool didFinishPreparedLaunch() const { return m_didFinishPreparedLaunch; }
    bool hasPendingTermination() const { return m_terminationTask.has_value(); }
    std::shared_ptr<OrvoKeyboard::ModelContainer> modelContainer() const;
    std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> lifetimeStatsStore() const {
        return m_lifetimeStatsStore;
    }

    // ---- Steps of the start-up ----
    // Answers the main program's history page: retry capability and retries of saved dictations.
    void setupHistoryRetryHandler();
    // The shared edit tracker reports to the edit detection handler (it stays unarmed while the
    // auto-dictionary switch is off), and late refinements are announced to the main program.
    void wireEditDetection();
    // Refreshes the session's context whenever another application than the two programs comes to front.
    void setupAppSwitchListener();
    // Hears the main program's commands, shortcut-monitoring switches and key-detection requests.
    void setupNotificationListener();
    // The status item with its menu and the popover; their quit takes the termination path.
    void setupStatusItem();
    // The recording overlay window, shown and hidden as the session's presentation wants.
    void setupRecordingOverlay();
    // Answers the main program's permission requests on the session's channel.
    void setupPermissionService();
    // Restores outputs an earlier run left muted, then binds the trigger keys to the session and starts
    // key monitoring.
    void setupFnKeyMonitor();
    // Tells the user which key starts a dictation, once one can start: at once while an account is signed
    // in, else when one is (the sign-in is still to come in the main program).
    void showOnboardingReadyHintWhenSignedIn();
    // Tells the user which key starts a dictation.
    static void triggerOnboardingReadyHint();

    // ---- Service clients and their account ----
    // Connects the service clients to the account's token and the service addresses, restores the account
    // and starts the periodic token refresh; nothing but a log line when no service address is known.
    void setupLLMClient();
    // What the wiring installs: the authentication client's answer to a permanently lost sign-in (the
    // account forgets it unless a newer credential is stored, and so does the crash-report identity), and
    // its tick after each periodic refresh (the account follows what the main program stored).
    static QCoro::Task<> handlePermanentAuthLoss(CommonAuth::AuthLossEvidence evidence);
    QCoro::Task<> periodicRefreshTick();
    static void warmupRegionDetection();
    // Connects to the audio server 2 s after start-up, off the main thread.
    static void warmupAudioComponent();

    // The components the start-up made; nothing before their step ran.
    MenuBarStatusItem* statusItem() const { return m_statusItem.get(); }
    RecordingOverlayPresenter* recordingOverlay() const { return m_recordingOverlay.get(); }
    HistoryRetryHandler* retryHandler() const { return m_retryHandler.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void announceStoreReady();
    KeyMonitorWiring& keyMonitorWiring();
    // The front-application watcher handed in, else the process's own, made on first use.
    FrontApplication& frontApplication();
    void replyToApplicationShouldTerminate();
    QCoro::Task<> prepareTermination(QPointer<MenuBarAppState> session, CommonKit::CancellationToken token);

    bool m_unitTestHost = false;
    std::function<MenuBarAppState&()> m_session;
    std::function<QList<StartupStep>(MenuBarAppDelegate&)> m_startupSteps;
    std::function<void()> m_exitApplication;
    std::function<void()> m_handOverClipboard;
    FrontApplication* m_frontApplication = nullptr;
    HelperDatabasePreparation* m_databasePreparation = nullptr;
    std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> m_lifetimeStatsStore;
    bool m_didFinishPreparedLaunch = false;
    std::optional<CommonKit::TaskHandle> m_terminationTask;
    bool m_terminationApproved = false;
    QPointer<MenuBarAppState> m_appState;
    std::unique_ptr<PermissionService> m_permissionService;
    std::unique_ptr<HistoryRetryHandler> m_retryHandler;
    // The listener refers to the key wiring and the detection handler, so it is declared after them.
    std::unique_ptr<KeyMonitorWiring> m_keyMonitorWiring;
    std::unique_ptr<KeyDetectionRequestHandler> m_keyDetection;
    std::unique_ptr<MainAppCommandListener> m_commandListener;
    std::unique_ptr<MenuBarStatusItem> m_statusItem;
    std::unique_ptr<RecordingOverlayPresenter> m_recordingOverlay;
    // From a failed attempt at the store until it is ready.
    std::unique_ptr<UnpreparedStoreNotice> m_unpreparedStoreNotice;
    // Waits for the sign-in that lets the ready hint show.
    QMetaObject::Connection m_onboardingReadyWait;
};

} // namespace OrvoKeyboardHelper
