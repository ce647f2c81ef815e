#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsEvent.h>
#include <AnalyticsKit/AnalyticsFunctions.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/LLMProxyClient.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/ProxyProvider.h>
#include <CommonSettings/KeychainManager.h>
#include <Shared/Analytics/AnalyticsStartup.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Config/StatsChangeSource.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/OutputRecoveryBusName.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/ServiceClientWiring.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Services/Accessibility/AccessibilityConfigManager.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QTimer>

#include <App/AnalyticsIdentity.h>
#include <App/KeyMonitorWiring.h>
#include <App/MainAppCommandListener.h>
#include <App/MenuBarAppDelegate.h>
#include <App/MenuBarPopoverSession.h>
#include <App/RecordingOverlayPresenter.h>
#include <App/TriggerPress.h>
#include <App/UnpreparedStoreNotice.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/SessionDictionary.h>
#include <MainProgramLink/HistoryRetryHandler.h>
#include <MainProgramLink/MainAppLink.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Platform/X11/FrontApplication.h>
#include <Services/BackgroundRefinementHistoryOwner.h>
#include <Services/DesktopServices.h>
#include <Services/EditDetectionHandler.h>
#include <Services/EditTracker.h>
#include <Services/KeyDetectionRequestHandler.h>
#include <Services/KeyboardInputCoordinator.h>
#include <Services/PermissionService.h>
#include <Services/RecordingSoundPlayer.h>
#include <Services/TextInserter.h>
#include <State/MenuBarAppState.h>
#include <State/SoundCues.h>
#include <Views/MenuBarStatusItem.h>

namespace OrvoKeyboardHelper {

using CommonAuth::AccountClient;
using CommonAuth::AuthClient;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AnalyticsStartup::Program;

namespace {

const CommonKit::LogCategory menuBarAppDelegateLog{QStringLiteral("MenuBarHelper")};

} // namespace

MenuBarAppDelegate::MenuBarAppDelegate(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_unitTestHost(collaborators.unitTestHost.value_or(OrvoKeyboard::AppRuntime::mode() ==
                                                         OrvoKeyboard::AppRuntime::Mode::unitTest))
    , m_session(std::move(collaborators.session))
    , m_startupSteps(std::move(collaborators.startupSteps))
    , m_exitApplication(std::move(collaborators.exitApplication))
    , m_handOverClipboard(std::move(collaborators.handOverClipboard))
    , m_frontApplication(collaborators.frontApplication) {
    if (!m_session)
        m_session = []() -> MenuBarAppState& { return MenuBarAppState::shared(); };
    if (!m_startupSteps)
        m_startupSteps = [](MenuBarAppDelegate& delegate) { return delegate.helperStartupSteps(); };
    if (!m_exitApplication)
        m_exitApplication = [] { QCoreApplication::exit(0); };
    if (!m_handOverClipboard && !m_unitTestHost) {
        m_handOverClipboard = [] {
            if (TextInserter* inserter = TextInserter::sharedIfMade())
                inserter->restorePendingNow();
            DesktopServices::handOverClipboardAtExit(clipboardHandOverBound);
        };
    }

    HelperDatabasePreparation::Steps steps = std::move(collaborators.preparationSteps);
    if (!steps.prepareLifetimeStats) {
        steps.prepareLifetimeStats =
            [](std::shared_ptr<OrvoKeyboard::ModelContainer> container) -> QCoro::Task<> {
            const auto store = std::make_shared<OrvoKeyboard::LifetimeStatsStore>(
                std::move(container), AppConfig::sharedDefaults());
            co_await store->prepare();
        };
    }
    // The store is ready: the lifetime statistics store is kept and the main program told.
    steps.announceReady = [this, announce = std::move(steps.announceReady)] {
        m_lifetimeStatsStore =
            std::make_shared<OrvoKeyboard::LifetimeStatsStore>(modelContainer(), AppConfig::sharedDefaults());
        if (announce)
            announce();
        else
            announceStoreReady();
    };
    m_databasePreparation =
        new HelperDatabasePreparation(std::move(steps), std::move(collaborators.sleep), nullptr, this);
    connect(m_databasePreparation, &HelperDatabasePreparation::prepared, this,
            &MenuBarAppDelegate::finishLaunchingAfterDatabasePreparation);
    connect(m_databasePreparation, &HelperDatabasePreparation::attemptFailed, this, [this] {
        if (m_unpreparedStoreNotice) {
            m_unpreparedStoreNotice->storeAttemptFailed();
            return;
        }
        if (m_unitTestHost)
            return;
        m_unpreparedStoreNotice = std::make_unique<UnpreparedStoreNotice>(UnpreparedStoreNotice::Dependencies{
            .retryPreparation = [preparation = QPointer(m_databasePreparation)] {
                if (preparation)
                    preparation->retryOnActivation();
            }});
    });
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

MenuBarAppDelegate::~MenuBarAppDelegate() {
    if (m_terminationTask)
        m_terminationTask->cancel();
}

MenuBarAppState* MenuBarAppDelegate::appState() const {
    return m_appState;
}

std::shared_ptr<OrvoKeyboard::ModelContainer> MenuBarAppDelegate::modelContainer() const {
    return m_databasePreparation->modelContainer();
}

FrontApplication& MenuBarAppDelegate::frontApplication() {
    if (!m_frontApplication)
        m_frontApplication = &FrontApplication::shared();
    return *m_frontApplication;
}

void MenuBarAppDelegate::announceStoreReady() {
    // The session's channel is the helper's one channel to the main program, so the session is made now
    // that the store is ready; its start-up follows in the same turn.
    m_session().channel().post(AppConfig::statsChangedNotification(),
                               OrvoKeyboard::rawValue(OrvoKeyboard::StatsChangeSource::helper));
}

void MenuBarAppDelegate::applicationDidFinishLaunching() {
    CommonKit::logInfo(QStringLiteral("MenuBar Helper: applicationDidFinishLaunching"),
                       menuBarAppDelegateLog);
    TessimarCore::configureAlertAppName(AppConfig::productName());
    if (m_unitTestHost) {
        CommonKit::logInfo(QStringLiteral("Unit test host: skipping live Helper startup"),
                           menuBarAppDelegateLog);
        return;
    }
    m_databasePreparation->startIfNeeded();
}

void MenuBarAppDelegate::finishLaunchingAfterDatabasePreparation() {
    if (m_didFinishPreparedLaunch || !modelContainer() || !m_lifetimeStatsStore)
        return;
    m_didFinishPreparedLaunch = true;
    // The press that had this attempt made is a press of the trigger keys, which act on it once bound.
    const std::optional<TriggerPress> pressAwaitingStore =
        m_unpreparedStoreNotice ? m_unpreparedStoreNotice->takePressAwaitingStore() : std::nullopt;
    m_unpreparedStoreNotice.reset();

    TessimarCore::ASRProviderOption::configureSharedDefaults(AppConfig::appGroupId());
    MenuBarAppState& session = m_session();
    m_appState = &session;
    session.configure(std::make_shared<OrvoKeyboard::ModelContext>(modelContainer()), modelContainer(),
                      m_lifetimeStatsStore);
    if (pressAwaitingStore)
        keyMonitorWiring().actOnceBound(*pressAwaitingStore);
    for (const StartupStep& step : m_startupSteps(*this))
        step.run();
    CommonKit::logInfo(
        QStringLiteral("MenuBar Helper initialized (") +
            [] {
                QString variant = AppConfig::variant();
                if (!variant.isEmpty())
                    variant[0] = variant[0].toUpper();
                return variant;
            }() +
            QStringLiteral(")"),
        menuBarAppDelegateLog);
}

void MenuBarAppDelegate::applicationDidBecomeActive() {
    if (m_unitTestHost)
        return;
    if (!m_appState) {
        m_databasePreparation->retryOnActivation();
        return;
    }
    m_appState->lifetimeStatistics().load();
    AnalyticsKit::Analytics::shared().reloadFeatureFlags([session = m_appState] {
        if (session)
            session->versionEnforcement().checkVersionEnforcement();
    });
    CommonAuth::RegionDetectionClient::shared().refreshInBackground();
    m_appState->dictionary().autoDictionaryHandleAppForeground();
}

void MenuBarAppDelegate::terminate() {
    if (m_terminationApproved)
        return;
    if (applicationShouldTerminate() == TerminateReply::terminateNow)
        replyToApplicationShouldTerminate();
}

MenuBarAppDelegate::TerminateReply MenuBarAppDelegate::applicationShouldTerminate() {
    if (m_unitTestHost || !m_appState)
        return TerminateReply::terminateNow;
    if (m_terminationTask)
        return TerminateReply::terminateLater;
    m_terminationTask =
        CommonKit::launch(this, [this, session = m_appState](CommonKit::CancellationToken token) {
            return prepareTermination(session, std::move(token));
        });
    return TerminateReply::terminateLater;
}

QCoro::Task<> MenuBarAppDelegate::prepareTermination(QPointer<MenuBarAppState> session,
                                                     CommonKit::CancellationToken token) {
    // The session bounds its own waits; the reply always lets the helper end.
    if (session)
        co_await session->recordingAudio().prepareForTermination();
    if (token.isCancelled())
        co_return;
    m_terminationTask.reset();
    replyToApplicationShouldTerminate();
}

void MenuBarAppDelegate::replyToApplicationShouldTerminate() {
    if (m_terminationApproved)
        return;
    m_terminationApproved = true;
    applicationWillTerminate();
    m_exitApplication();
}

void MenuBarAppDelegate::applicationWillTerminate() {
    CommonKit::logInfo(QStringLiteral("MenuBar Helper: applicationWillTerminate"), menuBarAppDelegateLog);
    m_databasePreparation->cancel();
    if (m_handOverClipboard)
        m_handOverClipboard();
}

bool MenuBarAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // QCoreApplication::quit() asks through a Quit event; it ends the loop only once capture is settled.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_terminationApproved) {
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QList<MenuBarAppDelegate::StartupStep> MenuBarAppDelegate::helperStartupSteps() {
    return {
        {QStringLiteral("history retry handler"), [this] { setupHistoryRetryHandler(); }},
        {QStringLiteral("edit detection"), [this] { wireEditDetection(); }},
        {QStringLiteral("accessibility configuration"),
         [this] {
             CommonKit::launch(this, [](CommonKit::CancellationToken) -> QCoro::Task<> {
                 co_await TessimarCore::AccessibilityConfigManager::shared().loadConfig();
                 CommonKit::logInfo(QStringLiteral("Accessibility config loaded"), menuBarAppDelegateLog);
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
                 AnalyticsIdentity::configure();
                 AnalyticsKit::Analytics::shared().track(AnalyticsKit::AnalyticsEvent::appLaunched());
                 co_return;
             });
         }},
        {QStringLiteral("onboarding-ready hint"), [this] { showOnboardingReadyHintWhenSignedIn(); }},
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
                channel->post(AppConfig::backgroundRefinementReadyNotification());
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
            CommonKit::logDebug(QStringLiteral("Context updated on app switch"), menuBarAppDelegateLog);
        });
    });
    CommonKit::logInfo(QStringLiteral("App switch listener configured"), menuBarAppDelegateLog);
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
    handlers.syncAnalyticsIdentity = [this] {
        CommonKit::launch(this,
                          [session = QPointer<MenuBarAppState>(m_appState)](CommonKit::CancellationToken) {
                              return AnalyticsIdentity::sync(session);
                          });
    };
    handlers.resetAnalyticsIdentity = &AnalyticsIdentity::reset;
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
    // From here on this helper gives back what the journal owes and watches the outputs, which the main
    // program then leaves to it.
    if (!OrvoKeyboard::OutputRecoveryBusName::claim(QDBusConnection::sessionBus()))
        CommonKit::logWarning(QStringLiteral("The main program cannot be told that this helper watches the "
                                             "outputs: it keeps its own output recovery"),
                              menuBarAppDelegateLog);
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

void MenuBarAppDelegate::showOnboardingReadyHintWhenSignedIn() {
    disconnect(m_onboardingReadyWait);
    AccountClient& account = AccountClient::shared();
    if (account.isLoggedIn()) {
        triggerOnboardingReadyHint();
        return;
    }
    // The account is restored on a later turn of the start-up, or signed in later by the main program.
    m_onboardingReadyWait = connect(&account, &AccountClient::isLoggedInChanged, this, [this] {
        if (!AccountClient::shared().isLoggedIn())
            return;
        disconnect(m_onboardingReadyWait);
        triggerOnboardingReadyHint();
    });
}

void MenuBarAppDelegate::triggerOnboardingReadyHint() {
    const TessimarCore::ShortcutConfiguration configuration =
        TessimarCore::ShortcutConfiguration::load(AppConfig::appGroupId());
    const QString label = (configuration.primaryModifiers.isEmpty() ? TessimarCore::KeyboardShortcut::fn()
                                                                    : configuration.primaryModifiers.first())
                              .displayString();
    TessimarCore::HintManager::shared().triggerOnboardingReady(label);
}

void MenuBarAppDelegate::setupLLMClient() {
    namespace Wiring = OrvoKeyboard::ServiceClientWiring;
    const CommonSettings::KeychainManager keychain = Wiring::sharedKeychain();
    Wiring::configureAuthentication(QStringLiteral("mac_helper"));
    AuthClient& auth = AuthClient::shared();
    auth.setCustomBaseURLProvider(Wiring::edgeBaseURL);
    CommonAuth::RegionDetectionClient::shared().setCustomBaseURLProvider(Wiring::edgeBaseURL);

    const std::optional<QUrl> baseURL = auth.baseURL();
    if (!baseURL) {
        CommonKit::logError(QStringLiteral("Auth base URL not configured"), menuBarAppDelegateLog);
        return;
    }
    CommonLLM::ProxyProviderConfiguration configuration;
    // Read once: the proxy keeps the address of the start-up even when the routing flag changes later.
    configuration.proxyURLProvider = [url = *baseURL] { return url; };
    configuration.acceleratedProxyURLProvider = Wiring::acceleratedBaseURL;
    configuration.acceleratedFallbackEnabledProvider = [] { return true; };
    configuration.tokenProvider = [] { return CommonAuth::LLMProxyClient::shared().getAccessToken(); };
    configuration.routingStrategy = CommonLLM::RoutingStrategy::balanced;
    configuration.timeout = 300;
    configuration.responseDetailCapabilityResolver = &CommonAuth::ResponseDetailCapabilityResolver::shared();
    std::shared_ptr<CommonLLM::ProxyProvider> provider =
        CommonLLM::ProxyProvider::create(std::move(configuration));

    CommonKit::launch(this, [this, provider, keychain](CommonKit::CancellationToken) -> QCoro::Task<> {
        const QPointer<MenuBarAppDelegate> delegate(this);
        Wiring::configureDictationClients();
        CommonLLM::LLMClient::shared().registerProvider(provider);
        CommonLLM::LLMClient::shared().activate(CommonLLM::ProviderType::proxy);
        CommonKit::logInfo(QStringLiteral("LLM Client configured with authenticated proxy for ASR"),
                           menuBarAppDelegateLog);

        AccountClient& account = AccountClient::shared();
        account.configure(keychain);
        account.configureDistributionChannel(AppConfig::rawValue(AppConfig::distributionChannel()));
        // The keyring may wait for an unlock and the main program may hold the credential lock: the restore
        // reads on a worker while keys and dictations go on.
        co_await account.setup();
        if (!delegate)
            co_return;
        AuthClient::shared().setPermanentPlatformAuthLossHandler(handlePermanentAuthLoss);
        AuthClient::shared().startPeriodicRefresh([delegate] {
            return delegate ? delegate->periodicRefreshTick() : []() -> QCoro::Task<> { co_return; }();
        });
        co_return;
    });
}

QCoro::Task<> MenuBarAppDelegate::handlePermanentAuthLoss(CommonAuth::AuthLossEvidence evidence) {
    return OrvoKeyboard::ServiceClientWiring::handlePermanentAuthLoss(std::move(evidence));
}

QCoro::Task<> MenuBarAppDelegate::periodicRefreshTick() {
    const QPointer<MenuBarAppDelegate> self(this);
    const auto outcome = co_await OrvoKeyboard::ServiceClientWiring::reconcileStoredSession();
    if (outcome.changed && !outcome.loggedOut)
        AnalyticsIdentity::reconcile(self ? self->m_appState : nullptr);
}

void MenuBarAppDelegate::warmupRegionDetection() {
    CommonAuth::RegionDetectionClient::shared().refreshInBackground();
}

void MenuBarAppDelegate::warmupAudioComponent() {
    QTimer::singleShot(std::chrono::seconds(2), [] {
        TessimarCore::AudioRecorder::prewarmPulseAudioOutput(QStringLiteral("helper_launch"));
    });
}

} // namespace OrvoKeyboardHelper
