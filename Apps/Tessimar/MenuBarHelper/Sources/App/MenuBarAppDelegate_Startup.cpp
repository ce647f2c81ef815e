#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsEvent.h>
#include <AnalyticsKit/AnalyticsFunctions.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonKit/LogKit.h>
#include <Shared/Analytics/AnalyticsStartup.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Services/Accessibility/AccessibilityConfigManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>

#include <App/MainAppCommandListener.h>
#include <App/MenuBarAppDelegate.h>
#include <App/MenuBarPopoverSession.h>
#include <App/RecordingOverlayPresenter.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationHistorySaving.h>
#include <MainProgramLink/HistoryRetryHandler.h>
#include <MainProgramLink/MainAppLink.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Platform/X11/FrontApplication.h>
#include <Services/BackgroundRefinementHistoryOwner.h>
#include <Services/EditDetectionHandler.h>
#include <Services/EditTracker.h>
#include <Services/KeyDetectionRequestHandler.h>
#include <Services/KeyboardInputCoordinator.h>
#include <Services/PermissionService.h>
#include <Services/RecordingSoundPlayer.h>
#include <State/KeyMonitorWiring.h>
#include <State/MenuBarAppState.h>
#include <State/SoundCues.h>
#include <Views/MenuBarStatusItem.h>

// The ordered start-up of the helper, once its store is ready.

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AnalyticsStartup::Program;

namespace {

const CommonKit::LogCategory menuBarAppDelegateStartupLog{QStringLiteral("MenuBarHelper")};

} // namespace

QList<MenuBarAppDelegate::StartupStep> MenuBarAppDelegate::helperStartupSteps() {
    return {
        {QStringLiteral("history retry handler"), [this] { setupHistoryRetryHandler(); }},
        {QStringLiteral("edit detection"), [this] { wireEditDetection(); }},
        {QStringLiteral("accessibility configuration"),
         [this] {
             CommonKit::launch(this, [](CommonKit::CancellationToken) -> QCoro::Task<> {
                 co_await TessimarCore::AccessibilityConfigManager::shared().loadConfig();
                 CommonKit::logInfo(QStringLiteral("Accessibility config loaded"),
                                    menuBarAppDelegateStartupLog);
             });
         }},
        {QStringLiteral("analytics"),
         [] { OrvoKeyboard::AnalyticsStartup::configureAnalytics(Program::helper); }},
        {QStringLiteral("feature flag observer"),
         [this] {
             connect(&AnalyticsKit::Analytics::shared(), &AnalyticsKit::Analytics::featureFlagsDidUpdate,
                     this, [this] {
                         CommonKit::launch(
                             this, [session = m_appState](CommonKit::CancellationToken) -> QCoro::Task<> {
                                 if (session)
                                     session->versionEnforcement().checkVersionEnforcement();
                                 co_return;
                             });
                     });
         }},
        {QStringLiteral("crash reporter"),
         [] { OrvoKeyboard::AnalyticsStartup::configureCrashReporter(Program::helper); }},
        {QStringLiteral("service clients"), [this] { setupLLMClient(); }},
        // Made now, loading both cues, so the first dictation does not wait for them.
        {QStringLiteral("sound feedback"),
         [this] {
             m_appState->setSoundFeedback(std::make_shared<RecordingSoundPlayer>(
                 RecordingSoundPlayer::Cues::bundled(), &SoundCues::soundFeedbackSettingEnabled));
         }},
        {QStringLiteral("region detection warm-up"), [] { warmupRegionDetection(); }},
        {QStringLiteral("audio warm-up"), [] { warmupAudioComponent(); }},
        {QStringLiteral("application switch listener"), [this] { setupAppSwitchListener(); }},
        {QStringLiteral("main program's requests"), [this] { setupNotificationListener(); }},
        {QStringLiteral("main program's Dock preference"),
         [this] { m_appState->refreshMainAppDockPreference(); }},
        {QStringLiteral("status item"), [this] { setupStatusItem(); }},
        {QStringLiteral("recording overlay"), [this] { setupRecordingOverlay(); }},
        {QStringLiteral("permission listeners"), [this] { setupPermissionService(); }},
        {QStringLiteral("audio recovery and key monitor"), [this] { setupFnKeyMonitor(); }},
        {QStringLiteral("analytics identity"),
         [this] {
             CommonKit::launch(this, [](CommonKit::CancellationToken) -> QCoro::Task<> {
                 configureAnalyticsIdentity();
                 AnalyticsKit::Analytics::shared().track(AnalyticsKit::AnalyticsEvent::appLaunched());
                 co_return;
             });
         }},
        {QStringLiteral("onboarding-ready hint"), [] { triggerOnboardingReadyHint(); }},
    };
}

void MenuBarAppDelegate::setupHistoryRetryHandler() {
    // The store's main context and the session's statistics and lifetime recovery; the popover's last
    // dictation follows a retried record. The session is held weakly; the publishers are the defaults.
    HistoryRetryHandler::Configuration configuration;
    configuration.modelContext = m_appState->modelContext();
    configuration.statsDefaults = m_appState->lifetimeStatistics().defaults();
    configuration.statsChangedNotificationName = m_appState->lifetimeStatistics().changedNotificationName();
    configuration.lifetimeStatsStore = m_lifetimeStatsStore;
    const QPointer<MenuBarAppState> session(m_appState);
    configuration.lifetimeRecoveryScheduler = [session] {
        if (session)
            session->lifetimeStatistics().scheduleRecovery();
    };
    configuration.onSuccessfulRetry = [session] {
        if (session)
            session->historySaving().refreshLastSuccessfulTranscription();
    };
    m_retryHandler = std::make_unique<HistoryRetryHandler>(m_appState->channel(), std::move(configuration));
    m_retryHandler->startListening();
}

void MenuBarAppDelegate::wireEditDetection() {
    EditTracker& tracker = EditTracker::shared();
    tracker.windowSeconds = EditTracker::defaultWindowSeconds;
    const EditDetectionHandler handler(m_appState->modelContext()->container(),
                                       [](const QString& event, const QVariantMap& parameters) {
                                           AnalyticsKit::analyticsTrack(event, parameters);
                                       });
    tracker.onEditDetected = [handler](const EditDetectionEvent& event) { handler.handle(event); };
    BackgroundRefinementHistoryOwner::setSharedReadyPoster(
        [channel = QPointer<OrvoKeyboard::InterProcessChannel>(&m_appState->channel())] {
            if (channel)
                channel->post(AppConfig::notificationPrefix() + QStringLiteral(".backgroundRefinementReady"));
        });
}

void MenuBarAppDelegate::setupAppSwitchListener() {
    FrontApplication* front = &frontApplication();
    connect(front, &FrontApplication::changed, this, [this, front] {
        const QString identifier = front->bundleIdentifier();
        // Our own windows and the main program's tell nothing about where the user dictates.
        if (!identifier.isEmpty() &&
            (identifier == AppConfig::bundleId() || identifier == AppConfig::mainAppBundleId()))
            return;
        CommonKit::launch(this, [session = m_appState](CommonKit::CancellationToken) -> QCoro::Task<> {
            if (!session)
                co_return;
            co_await session->contexts().updateContextAndMode();
            CommonKit::logDebug(QStringLiteral("Context updated on app switch"),
                                menuBarAppDelegateStartupLog);
        });
    });
    CommonKit::logInfo(QStringLiteral("App switch listener configured"), menuBarAppDelegateStartupLog);
}

void MenuBarAppDelegate::setupNotificationListener() {
    OrvoKeyboard::InterProcessChannel& channel = m_appState->channel();
    // Keys seen while the main program detects them reach it on the session's channel.
    KeyboardInputCoordinator::shared().setDetectionNotificationPoster(
        KeyboardInputCoordinator::channelPoster(&channel));
    m_keyDetection = std::make_unique<KeyDetectionRequestHandler>(
        KeyboardInputCoordinator::shared(),
        [channel = QPointer<OrvoKeyboard::InterProcessChannel>(&channel)](
            const QString& name, const QString& object, const QVariantMap& userInfo) {
            if (channel)
                channel->post(name, object, userInfo);
        });
    MainAppCommandListener::Handlers handlers;
    handlers.isPopoverShown = [this] { return m_statusItem && m_statusItem->isPopoverShown(); };
    handlers.showPopover = [this] {
        if (m_statusItem)
            m_statusItem->showPopover();
    };
    handlers.reloadFeatureFlags = [](std::function<void()> completion) {
        AnalyticsKit::Analytics::shared().reloadFeatureFlags(std::move(completion));
    };
    handlers.syncAnalyticsIdentity = [this] { syncAnalyticsIdentityFromAccount(); };
    handlers.resetAnalyticsIdentity = &MenuBarAppDelegate::resetAnalyticsIdentity;
    handlers.quit = [this] { terminate(); };
    m_commandListener = std::make_unique<MainAppCommandListener>(channel, *m_appState, keyMonitorWiring(),
                                                                 *m_keyDetection, std::move(handlers));
    m_commandListener->setupNotificationListener();
}

KeyMonitorWiring& MenuBarAppDelegate::keyMonitorWiring() {
    // The main program's reloads and switches reach the wiring from the listener's step on; the trigger
    // keys are bound later, once outputs are recovered.
    if (!m_keyMonitorWiring)
        m_keyMonitorWiring =
            std::make_unique<KeyMonitorWiring>(*m_appState, KeyMonitorWiring::Dependencies{});
    return *m_keyMonitorWiring;
}

void MenuBarAppDelegate::setupStatusItem() {
    MenuBarActions actions;
    // The main program first, then this helper through its one termination path.
    actions.quit = [session = m_appState] {
        if (session)
            session->mainAppLink().quitOrvo();
    };
    // The delegate's child: it outlives the status item, which the delegate's members take first.
    auto* popover = new MenuBarPopoverSession(*m_appState, this);
    m_statusItem = std::make_unique<MenuBarStatusItem>(*popover, std::move(actions), frontApplication());
    m_statusItem->setupStatusItem();
}

void MenuBarAppDelegate::setupRecordingOverlay() {
    // The presenter says "Recording overlay configured" itself, before its window exists.
    m_recordingOverlay = std::make_unique<RecordingOverlayPresenter>(*m_appState, m_frontApplication);
}

void MenuBarAppDelegate::resetAnalyticsIdentity() {
    CommonAuth::AccountClient::shared().reconcileExternalLogout();
    AnalyticsKit::Analytics::shared().reset();
    AnalyticsKit::CrashReporter::shared().clearIdentity();
}

void MenuBarAppDelegate::setupPermissionService() {
    OrvoKeyboard::InterProcessChannel& channel = m_appState->channel();
    m_permissionService =
        std::make_unique<PermissionService>([channel = QPointer<OrvoKeyboard::InterProcessChannel>(&channel)](
                                                const QString& name, const QString& object) {
            if (channel)
                channel->post(name, object);
        });
    m_permissionService->setupNotificationListeners(channel);
}

void MenuBarAppDelegate::setupFnKeyMonitor() {
    // Trigger keys are watched only once output an earlier run left muted is restored.
    CommonKit::launch(this,
                      [delegate = QPointer<MenuBarAppDelegate>(this),
                       session = m_appState](CommonKit::CancellationToken) -> QCoro::Task<> {
                          if (session)
                              co_await session->recordingAudio().prepareRecovery();
                          if (delegate)
                              delegate->keyMonitorWiring().setupFnKeyMonitor();
                      });
}

void MenuBarAppDelegate::triggerOnboardingReadyHint() {
    const TessimarCore::ShortcutConfiguration configuration =
        TessimarCore::ShortcutConfiguration::load(AppConfig::appGroupId());
    const QString label =
        configuration.primaryModifiers.isEmpty()
            ? QStringLiteral("fn")
            : configuration.primaryModifiers.first().keyCapLabels().join(QStringLiteral(" + "));
    TessimarCore::HintManager::shared().triggerOnboardingReady(label);
}

} // namespace OrvoKeyboardHelper
