#include <CommonAuth/AuthDiagnostics.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/AppearanceState.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/OpenPopups.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <Shared/Services/HistoryListDataSource.h>
#include <Shared/Support/DesktopSettingsLauncher.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <MainApp/Platform/LogindSleepMonitor.h>
#include <MainApp/Services/BusKeyDetectionTransport.h>
#include <MainApp/Services/HistoryRetryCoordinator.h>
#include <MainApp/Services/HistoryRetryError.h>
#include <MainApp/Services/MainAppCommandHandler.h>
#include <MainApp/Services/MainWindowController.h>
#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Dashboard/DashboardPageViewModel.h>
#include <MainApp/Views/Dictionary/DictionaryPageViewModel.h>
#include <MainApp/Views/History/HistoryViewModel.h>
#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingViewModel.h>
#include <MainApp/Views/Onboarding/OnboardingWindowController.h>
#include <MainApp/Views/Root/MainScene.h>
#include <MainApp/Views/Sidebar/SidebarViewModel.h>
#include <MainApp/Views/Updates/ForceUpdateViewModel.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory mainSceneLog{QStringLiteral("MainApp")};

using CommonAuth::AuthDiagnosticEventName;

// The sync lives in the coroutine's frame, whatever happens to the launcher's copy.
QCoro::Task<> runSync(std::function<QCoro::Task<>()> sync) {
    co_await sync();
}

QCoro::Task<> retryThrough(QPointer<HistoryRetryCoordinator> coordinator, QUuid recordID,
                           HistoryRetryCoordinator::Mode mode) {
    if (!coordinator)
        throw HistoryRetryError::helperIncompatible();
    co_await coordinator->retry(recordID, mode);
}

} // namespace

MainScene::MainScene(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_mode(collaborators.mode.value_or(AppRuntime::mode()))
    , m_updater(collaborators.updater)
    , m_syncAll(std::move(collaborators.syncAll))
    , m_commands(collaborators.commands)
    , m_localCenter(collaborators.localCenter ? *collaborators.localCenter
                                              : LocalNotificationCenter::shared())
    , m_quit(collaborators.quit ? std::move(collaborators.quit)
                                : std::function<void()>([] { QCoreApplication::quit(); }))
    , m_recordDiagnostic(collaborators.recordDiagnostic
                             ? std::move(collaborators.recordDiagnostic)
                             : std::function<void(AuthDiagnosticEventName)>([](AuthDiagnosticEventName name) {
                                   CommonAuth::AuthDiagnostics::shared().record(name);
                               }))
    , m_openUrl(collaborators.openUrl ? std::move(collaborators.openUrl) : LinkOpener::shared().urlOpener())
    , m_defaults(collaborators.defaults ? std::move(collaborators.defaults) : AppConfig::standardDefaults())
    , m_applyAppearance(collaborators.applyAppearance
                            ? std::move(collaborators.applyAppearance)
                            : std::function<void(const QString&)>([](const QString& appearance) {
                                  CommonSettings::AppearanceState::shared().setPreference(
                                      CommonSettings::AppearanceState::preferenceFromAppearance(appearance));
                              }))
    , m_context(std::move(collaborators.context))
    , m_channel(collaborators.content.channel)
    , m_onboardingState(std::make_unique<OnboardingState>())
    , m_dashboard(std::move(collaborators.dashboard))
    , m_settings(std::move(collaborators.settings)) {
    if (!m_dashboard.context)
        m_dashboard.context = m_context;
    if (!m_dashboard.channel)
        m_dashboard.channel = m_channel;
    if (!m_dashboard.notifications)
        m_dashboard.notifications = &m_localCenter;
    if (!m_dashboard.defaults)
        m_dashboard.defaults = m_defaults;
    m_settings.mode = m_settings.mode.value_or(m_mode);
    if (!m_settings.channel)
        m_settings.channel = m_channel;
    if (!m_settings.account)
        m_settings.account = collaborators.content.account;
    if (!m_settings.analytics)
        m_settings.analytics = collaborators.content.analytics;
    if (!m_settings.updater)
        m_settings.updater = m_updater;
    if (!m_settings.applyAppearance)
        m_settings.applyAppearance = m_applyAppearance;
    if (!m_settings.openUrl)
        m_settings.openUrl = m_openUrl;
    if (!m_settings.restart.quit)
        m_settings.restart.quit = m_quit;
    if (!m_settings.keyDetection.transport && m_channel)
        m_settings.keyDetection.transport = std::make_shared<BusKeyDetectionTransport>(*m_channel);
    if (!m_settings.resetOnboarding)
        m_settings.resetOnboarding = [] { OnboardingWindowController::shared().resetOnboarding(); };
    if (!m_settings.openAccessibilitySettings)
        m_settings.openAccessibilitySettings = [] {
            return DesktopSettingsLauncher::open(SettingsPane::accessibility);
        };
    ContentViewModel::Collaborators content = std::move(collaborators.content);
    content.updater = m_updater;
    content.selection = &m_selection;
    content.mode = m_mode;
    content.defaults = m_defaults;
    m_content = std::make_unique<ContentViewModel>(std::move(content));
    HelperStatusViewModel::Collaborators helperStatus = std::move(collaborators.helperStatus);
    helperStatus.mode = m_mode;
    if (!helperStatus.localCenter)
        helperStatus.localCenter = &m_localCenter;
    m_sidebar = std::make_unique<SidebarViewModel>(m_selection, m_updater, std::move(helperStatus));
    m_forceUpdate = std::make_unique<ForceUpdateViewModel>(m_updater);
    for (QObject* model :
         std::initializer_list<QObject*>{m_content.get(), m_sidebar.get(), m_forceUpdate.get()})
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);

    m_sleepMonitor = std::make_unique<LogindSleepMonitor>(
        collaborators.sleepBus ? *collaborators.sleepBus : QDBusConnection::systemBus());
    connect(m_sleepMonitor.get(), &LogindSleepMonitor::willSleep, this,
            [this] { record(AuthDiagnosticEventName::appSleep); });
    connect(m_sleepMonitor.get(), &LogindSleepMonitor::didWake, this,
            [this] { record(AuthDiagnosticEventName::appWake); });
    // The onboarding's own window and the settings page's reset store the completion flag the root reads.
    OnboardingWindowController::shared().setViewCollaborators(onboardingCollaborators());
    connect(&OnboardingWindowController::shared(), &OnboardingWindowController::completionChanged,
            m_content.get(), &ContentViewModel::onboardingFlagChanged);
    // Nothing of one account's history list reaches the next.
    connect(m_content.get(), &ContentViewModel::sidebarTabStateChanged, this,
            [this] { m_historyList.reset(); });
    // Another gate takes the sidebar's pages off the screen.
    connect(m_content.get(), &ContentViewModel::gateChanged, this, [this] {
        if (m_content->gate() != ContentViewModel::Gate::main)
            leaveShownPage();
    });
    if (m_channel)
        m_historyRetry = std::make_unique<HistoryRetryCoordinator>(*m_channel);
    m_localCenter.observe(MainAppCommandHandler::showLinuxSidebarDestination, this,
                          [this](const auto&) { consumeSidebarNavigationIfNeeded(); });
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
}

MainScene::~MainScene() {
    closeWindow();
}

// The end of the window, in an order of its own. The menu bar's teardown is the dangerous part: a
// container hides its row of items first, then deletes the items, which are its own QObject children,
// while that hidden row still holds them, so each item turns visible again from inside its own
// destructor. While an assistive client listens on the accessibility bus (the helper does), Qt reports
// that change for the half-destroyed item, and the change signal that follows finds the item's memory
// overwritten: the program crashed at its end. Each menu bar item and its menu go first, while the bar
// stands and shows them, so none changes visibility on the way out; then the bar, taken off the window;
// then the root view and the window while the window is whole; then the engine.
void MainScene::closeWindow() {
    if (m_window) {
        // An open menu's entries are the same danger.
        CommonUI::OpenPopups::closeWithin(m_window);
        m_window->hide();
        QQuickItem* menuBar = m_window->property("menuBar").value<QQuickItem*>();
        if (menuBar) {
            QList<QPointer<QObject>> parts;
            const int count = menuBar->property("count").toInt();
            for (int index = 0; index < count; ++index) {
                QQuickItem* item = nullptr;
                QMetaObject::invokeMethod(menuBar, "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                                          Q_ARG(int, index));
                if (item)
                    parts << item << item->property("menu").value<QObject*>();
            }
            for (const QPointer<QObject>& part : parts)
                delete part.data();
            // The window lets go of the bar first, so it keeps no pointer to it.
            m_window->setProperty("menuBar", QVariant::fromValue<QQuickItem*>(nullptr));
            delete menuBar;
        }
        delete m_window->findChild<QQuickItem*>(QStringLiteral("contentView"), Qt::FindDirectChildrenOnly);
        // The engine forgets a root object that is deleted.
        delete m_window.data();
    }
    m_engine.reset();
    qDeleteAll(findChildren<DashboardPageViewModel*>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<DictionaryPageViewModel*>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<OnboardingViewModel*>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<SettingsViewModel*>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<HistoryViewModel*>(Qt::FindDirectChildrenOnly));
}

bool MainScene::open() {
    if (m_engine)
        return m_window;
    CommonUI::registerQmlModule();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->setInitialProperties(
        {{QStringLiteral("scene"), QVariant::fromValue<QObject*>(this)},
         {QStringLiteral("content"), QVariant::fromValue<QObject*>(m_content.get())},
         {QStringLiteral("sidebar"), QVariant::fromValue<QObject*>(m_sidebar.get())},
         {QStringLiteral("forceUpdate"), QVariant::fromValue<QObject*>(m_forceUpdate.get())}});
    m_engine->load(MainAppViews::page(QStringLiteral("Root/MainWindow.qml")));
    const QList<QObject*> roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!m_window) {
        CommonKit::logError(QStringLiteral("The main window could not be created"), mainSceneLog);
        return false;
    }
    // The root takes the shown page off the screen with the window and brings it back when it shows.
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            leaveShownPage();
    });
    MainWindowController::shared().attach(m_window);
    MainWindowController::shared().show();

    m_content->appeared();
    consumeSidebarNavigationIfNeeded();
    if (!isPreview()) {
        if (m_updater)
            m_updater->startIfNeeded();
        startSync();
    }
    return true;
}

QQuickWindow* MainScene::window() const {
    return m_window;
}

QString MainScene::title() const {
    return AppConfig::productName();
}

// The tab first: a window that was closed then shows the settings page alone, without making and leaving
// the page it showed before.
void MainScene::showSettings() {
    m_selection.setSelectedTab(SidebarTab::settings);
    MainWindowController::shared().show();
}

void MainScene::quit() {
    m_quit();
}

void MainScene::openSupport() {
    m_openUrl(AppConfig::supportURL());
}

void MainScene::openWebsite() {
    m_openUrl(AppConfig::websiteURL());
}

QString MainScene::shortcutText(const QVariant& shortcut) {
    if (shortcut.typeId() == QMetaType::QString)
        return QKeySequence(shortcut.toString()).toString(QKeySequence::NativeText);
    bool isKey = false;
    const int key = shortcut.toInt(&isKey);
    return isKey ? QKeySequence(QKeySequence::StandardKey(key)).toString(QKeySequence::NativeText)
                 : QString();
}

QString MainScene::text(const QString& key, const QStringList& arguments) const {
    return TessimarCore::LocalizedStrings::localized(key, arguments);
}

// Every sidebar page's model has `isActive`: inactive, it stops its timers and polls and answers no
// notification. It turns inactive before the next page's model is made, so a history list the two share
// ends with the new page's observation. The page's view still reads it until its loader deletes it, which
// the loader asks for after asking for the next page's model: the model's own deletion is asked for a turn
// later, so it comes after the view's.
void MainScene::leaveShownPage() {
    QObject* page = m_shownPage.get();
    m_shownPage = nullptr;
    if (!page)
        return;
    page->setProperty("isActive", false);
    QMetaObject::invokeMethod(
        page, [page] { page->deleteLater(); }, Qt::QueuedConnection);
}

DashboardPageViewModel* MainScene::dashboardPage() {
    leaveShownPage();
    DashboardPageViewModel::Collaborators page = m_dashboard;
    page.tabState = m_content->sidebarTabState();
    auto* model = new DashboardPageViewModel(std::move(page), true, this);
    m_shownPage = model;
    return model;
}

DictionaryPageViewModel* MainScene::dictionaryPage() {
    leaveShownPage();
    MyWordsViewModel::Collaborators words;
    words.context = m_context;
    words.tabState = m_content->sidebarTabState();
    words.channel = m_channel;
    auto* model =
        new DictionaryPageViewModel(DictionaryPageViewModel::Collaborators{std::move(words), {}}, true, this);
    m_shownPage = model;
    return model;
}

OnboardingViewModel::Collaborators MainScene::onboardingCollaborators() const {
    OnboardingViewModel::Collaborators onboarding;
    onboarding.permissions.channel = m_channel;
    onboarding.permissions.localCenter = &m_localCenter;
    onboarding.steps.mode = m_mode;
    onboarding.steps.channel = m_channel;
    onboarding.steps.monitor.mode = m_mode;
    return onboarding;
}

OnboardingViewModel* MainScene::onboardingPage() {
    if (m_onboardingPage)
        m_onboardingPage->deleteLater();
    const QPointer<ContentViewModel> content(m_content.get());
    m_onboardingPage = new OnboardingViewModel(
        *m_onboardingState,
        [content] {
            if (content)
                content->completeOnboarding();
        },
        onboardingCollaborators(), this);
    return m_onboardingPage;
}

SettingsViewModel* MainScene::settingsPage() {
    leaveShownPage();
    auto* model = new SettingsViewModel(m_settings, true, this);
    m_shownPage = model;
    return model;
}

HistoryViewModel* MainScene::historyPage() {
    leaveShownPage();
    if (!m_historyList)
        m_historyList = std::make_shared<HistoryListDataSource>(HistoryViewModel::pageSize);
    HistoryViewModel::Collaborators page;
    page.context = m_context;
    page.dataSource = m_historyList;
    page.tabState = m_content->sidebarTabState();
    page.notifications = &m_localCenter;
    if (m_historyRetry)
        page.retry = [retry = QPointer(m_historyRetry.get())](QUuid recordID,
                                                              HistoryRetryCoordinator::Mode mode) {
            return retryThrough(retry, recordID, mode);
        };
    auto* model = new HistoryViewModel(std::move(page), true, this);
    m_shownPage = model;
    return model;
}

void MainScene::consumeSidebarNavigationIfNeeded() {
    if (!m_commands)
        return;
    if (m_commands->takePendingUpdateCheck() && m_updater) {
        m_updater->startIfNeeded();
        m_updater->checkForUpdates();
    }
    const std::optional<MainAppLaunchCommand::SidebarDestination> destination =
        m_commands->takePendingSidebarDestination();
    if (!destination)
        return;
    using Destination = MainAppLaunchCommand::SidebarDestination;
    switch (*destination) {
    case Destination::dashboard:
        m_selection.setSelectedTab(SidebarTab::dashboard);
        MainWindowController::shared().show();
        break;
    case Destination::account:
    case Destination::settings:
        m_selection.setSelectedTab(SidebarTab::settings);
        MainWindowController::shared().show();
        break;
    // The delegate showed the window when it kept these.
    case Destination::history:
        m_selection.setSelectedTab(SidebarTab::history);
        break;
    case Destination::dictionary:
        m_selection.setSelectedTab(SidebarTab::dictionary);
        break;
    }
}

void MainScene::setAppearance(const QString& appearance) {
    if (m_defaults->string(appearanceKey) == appearance)
        return;
    m_defaults->set(appearance, appearanceKey);
    m_applyAppearance(appearance);
}

void MainScene::applicationDidBecomeActive() {
    if (isPreview())
        return;
    record(AuthDiagnosticEventName::appForeground);
    startSync();
}

void MainScene::startSync() {
    if (!m_syncAll)
        return;
    CommonKit::launch(this, [sync = m_syncAll](CommonKit::CancellationToken) { return runSync(sync); });
}

void MainScene::record(AuthDiagnosticEventName name) {
    m_recordDiagnostic(name);
}

} // namespace OrvoKeyboard
