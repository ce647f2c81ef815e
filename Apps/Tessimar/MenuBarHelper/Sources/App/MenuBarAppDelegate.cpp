#include <AnalyticsKit/Analytics.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonKit/LogKit.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Config/StatsChangeSource.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <TessimarCore/Models/ASRProviderOption.h>

#include <QCoreApplication>
#include <QEvent>

#include <App/MainAppCommandListener.h>
#include <App/MenuBarAppDelegate.h>
#include <App/RecordingOverlayPresenter.h>
#include <MainProgramLink/HistoryRetryHandler.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Platform/X11/FrontApplication.h>
#include <Services/KeyDetectionRequestHandler.h>
#include <Services/PermissionService.h>
#include <State/KeyMonitorWiring.h>
#include <State/MenuBarAppState.h>
#include <State/SessionDictionary.h>
#include <Views/MenuBarStatusItem.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;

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
    , m_frontApplication(collaborators.frontApplication) {
    if (!m_session)
        m_session = []() -> MenuBarAppState& { return MenuBarAppState::shared(); };
    if (!m_startupSteps)
        m_startupSteps = [](MenuBarAppDelegate& delegate) { return delegate.helperStartupSteps(); };
    if (!m_exitApplication)
        m_exitApplication = [] { QCoreApplication::exit(0); };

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

    TessimarCore::ASRProviderOption::configureSharedDefaults(AppConfig::appGroupId());
    MenuBarAppState& session = m_session();
    m_appState = &session;
    session.configure(std::make_shared<OrvoKeyboard::ModelContext>(modelContainer()), modelContainer(),
                      m_lifetimeStatsStore);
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
}

bool MenuBarAppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // QCoreApplication::quit() asks through a Quit event; it ends the loop only once capture is settled.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_terminationApproved) {
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace OrvoKeyboardHelper
