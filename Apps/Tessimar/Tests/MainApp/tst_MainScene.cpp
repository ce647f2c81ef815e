#include "ManualTimeouts.h"
#include "ProgramChannelPair.h"
#include "SignInHarness.h"
#include "UpdateFeedStandIn.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonKit/BundleInfo.h>
#include <CommonSettings/AppearanceState.h>
#include <CommonUI/Tokens.h>
#include <Shared/Charts/ChartDataSource.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TestSupport/AssistiveClient.h>
#include <TestSupport/Await.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateBus.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QmlWarningLog.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/SchemePreference.h>
#include <TestSupport/TestServices.h>
#include <TestSupport/XTestInput.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <MainApp/Platform/LogindSleepMonitor.h>
#include <MainApp/Services/MainAppCommandHandler.h>
#include <MainApp/Services/MainWindowController.h>
#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Dashboard/DashboardPageViewModel.h>
#include <MainApp/Views/Dictionary/DictionaryPageViewModel.h>
#include <MainApp/Views/History/HistoryViewModel.h>
#include <MainApp/Views/Onboarding/OnboardingWindowController.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>
#include <MainApp/Views/Root/MainScene.h>
#include <MainApp/Views/Settings/SettingsViewModel.h>
#include <X11/keysym.h>

using CommonAuth::AuthDiagnosticEventName;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::LocalNotificationCenter;
using OrvoKeyboard::LogindSleepMonitor;
using OrvoKeyboard::MainAppCommandHandler;
using OrvoKeyboard::MainAppLaunchCommand;
using OrvoKeyboard::MainScene;
using OrvoKeyboard::MainWindowController;
using OrvoKeyboard::SidebarTab;
using OrvoKeyboard::AppRuntime::Mode;
using Command = MainAppLaunchCommand::Command;

namespace {

// Whether views made with `engine` can take the analytics view modifiers.
bool offersTheViewModifiers(QQmlEngine* engine) {
    QQmlComponent component(engine);
    component.setData("import QtQuick\n"
                      "import AnalyticsKit\n"
                      "QtObject { readonly property var tap: AnalyticsViewModifiers.trackTap('continue') }\n",
                      QUrl());
    const std::unique_ptr<QObject> view(component.create());
    if (!view)
        qWarning("%s", qPrintable(component.errorString()));
    return view && view->property("tap").isValid();
}

TestSupport::PrivateXDisplay* display = nullptr;

std::shared_ptr<CommonSettings::UserDefaults> freshDefaults(const QString& name) {
    return CommonSettings::UserDefaults::suite(name + QLatin1Char('-') +
                                               QUuid::createUuid().toString(QUuid::Id128));
}

// The scene over the updater of a feed stand-in and the helper's commands, with what it records, syncs,
// opens and quits kept by the test; logind's sleep and wake come from a bus of the test's own.
struct Scene {
    // The window's store, in a folder of the scene's own.
    QTemporaryDir folder;
    std::shared_ptr<OrvoKeyboard::ModelContainer> store =
        OrvoKeyboard::DatabaseMigrator::createModelContainer(
            folder.filePath(QStringLiteral("OrvoKeyboard.sqlite")),
            folder.filePath(QStringLiteral("PackageCache.sqlite")));
    UpdateFeedStandIn feed;
    std::unique_ptr<OrvoKeyboard::AppUpdater> updater;
    LocalNotificationCenter center;
    std::shared_ptr<CommonSettings::UserDefaults> shared = freshDefaults(QStringLiteral("shared"));
    std::shared_ptr<CommonSettings::UserDefaults> standard = freshDefaults(QStringLiteral("standard"));
    int shows = 0;
    MainAppCommandHandler commands{shared,
                                   [this] {
                                       ++shows;
                                       return MainWindowController::shared().show();
                                   },
                                   center};
    AnalyticsKit::Analytics analytics;
    QList<AuthDiagnosticEventName> recorded;
    QList<QUrl> opened;
    int syncs = 0;
    int quits = 0;
    std::unique_ptr<MainScene> scene;

    // `adjust` changes the collaborators before the scene is made.
    Scene(CommonAuth::AccountClient& account, Mode mode, std::optional<QDBusConnection> sleepBus = {},
          const std::function<void(MainScene::Collaborators&)>& adjust = {})
        : updater(feed.makeUpdater(mode)) {
        MainScene::Collaborators collaborators;
        collaborators.mode = mode;
        collaborators.updater = updater.get();
        collaborators.syncAll = [this]() -> QCoro::Task<> {
            ++syncs;
            co_return;
        };
        collaborators.commands = &commands;
        collaborators.localCenter = &center;
        collaborators.quit = [this] { ++quits; };
        collaborators.recordDiagnostic = [this](AuthDiagnosticEventName name) { recorded.append(name); };
        collaborators.sleepBus = sleepBus;
        collaborators.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        collaborators.defaults = standard;
        collaborators.context = std::make_shared<OrvoKeyboard::ModelContext>(store);
        collaborators.content.account = &account;
        collaborators.content.analytics = &analytics;
        collaborators.helperStatus.helperRuns = [] { return true; };
        if (adjust)
            adjust(collaborators);
        scene = std::make_unique<MainScene>(std::move(collaborators));
    }

    QQuickWindow* window() const { return scene->window(); }
    // The menu bar's action named `name`.
    QObject* action(const QString& name) const { return window()->findChild<QObject*>(name); }
    void trigger(const QString& name) const { QMetaObject::invokeMethod(action(name), "trigger"); }
};

// logind's manager on a bus of the test's own, announcing sleep and wake.
struct StandInLogind {
    TestSupport::PrivateBus bus;
    QDBusConnection connection = bus.connect(QStringLiteral("logind"));

    bool start() {
        return bus.isRunning() && connection.isConnected() &&
               connection.interface()->registerService(LogindSleepMonitor::service).value() ==
                   QDBusConnectionInterface::ServiceRegistered;
    }
    void prepareForSleep(bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(
            LogindSleepMonitor::path, LogindSleepMonitor::managerInterface, LogindSleepMonitor::signalName);
        signal.setArguments({start});
        connection.send(signal);
    }
};

} // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(SidebarTab)
Q_DECLARE_METATYPE(Mode)

// The main window's scene on an X display of this test's own with a window manager: the window and its
// menu bar, the pages the helper asks for, the appearance, the start hooks, activation, and logind's sleep
// and wake.
class tst_MainScene : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> signedOut;
    // Every window of this test ends while an assistive client listens.
    TestSupport::AssistiveClient assistiveClient;

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.mainscene%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.0.0"),
             QStringLiteral("1"),
             {}});
        QVERIFY(display && display->isRunning());
        QVERIFY(display->startWindowManager());
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        QVERIFY(assistiveClient.start());
        signedOut = std::make_unique<SignInHarness>(QStringLiteral("main-scene"));
    }

    // One window "main" with the product's name, its content 1080 by 640 at least, attached to the window
    // controller and shown on the sign-in without a QML warning; the start hooks start the updater and one
    // sync outside a preview.
    void theWindow_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("syncs");
        QTest::addRow("unit-test mode starts the updater and syncs") << Mode::unitTest << false << 1;
        QTest::addRow("live mode starts the updater and syncs") << Mode::live << true << 1;
        QTest::addRow("a preview does neither") << Mode::preview << false << 0;
    }
    void theWindow() {
        QFETCH(Mode, mode);
        QFETCH(bool, started);
        QFETCH(int, syncs);
        const TestSupport::QmlWarningLog qml;
        Scene scene(*signedOut->account, mode);
        QVERIFY(scene.scene->open());
        QVERIFY(scene.scene->open());
        QQuickWindow* window = scene.window();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("main"));
        QCOMPARE(window->title(), AppConfig::productName());
        QCOMPARE(MainWindowController::shared().window(), window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        // The content is 1080 by 640 at the window's smallest and first size, below the menu bar, which
        // took its height from it: the onboarding's Continue stood below the window's bottom edge.
        auto* bar = window->findChild<QQuickItem*>(QStringLiteral("menuBar"));
        auto* content = window->findChild<QQuickItem*>(QStringLiteral("contentView"));
        QVERIFY(bar && content);
        QVERIFY(bar->height() > 0);
        QCOMPARE(window->minimumSize(), QSize(1080, 640 + int(bar->height())));
        QCOMPARE(window->size(), window->minimumSize());
        QCOMPARE(content->size(), QSizeF(1080, 640));
        QCOMPARE(content->mapToScene(QPointF(0, 0)).y(), bar->height());
        QCOMPARE(scene.updater->isStarted(), started);
        QTRY_COMPARE(scene.syncs, syncs);
        QVERIFY(window->findChild<QObject*>(QStringLiteral("loginView")));
        QVERIFY(offersTheViewModifiers(qmlEngine(window)));
        QCOMPARE(scene.action(QStringLiteral("settingsAction"))->property("text").toString(),
                 QStringLiteral("Settings…"));
        QCOMPARE(
            QQmlProperty::read(scene.action(QStringLiteral("settingsAction")), QStringLiteral("shortcut"))
                .toString(),
            QStringLiteral("Ctrl+,"));
        // The entries write their key combinations as the desktop does.
        QCOMPARE(MainScene::shortcutText(QStringLiteral("Ctrl+,")), QStringLiteral("Ctrl+,"));
        QCOMPARE(MainScene::shortcutText(QVariant::fromValue(int(QKeySequence::Quit))),
                 QStringLiteral("Ctrl+Q"));
        QCOMPARE(MainScene::shortcutText(QVariant()), QString());
        QCOMPARE(scene.action(QStringLiteral("supportAction"))->property("text").toString(),
                 AppConfig::productName() + QStringLiteral(" Support"));
        QCOMPARE(scene.action(QStringLiteral("websiteAction"))->property("text").toString(),
                 AppConfig::productName() + QStringLiteral(" Website"));
        // Its menus' entries among them, which looped through their palettes at every start.
        ORVO_VERIFY_NO_QML_WARNINGS(qml);
    }

    // The settings action run while the window is hidden brings it back on the settings page; closing
    // hides the window and Quit takes the termination path.
    void theMenuBar() {
        Scene scene(*signedOut->account, Mode::unitTest);
        QVERIFY(scene.scene->open());
        QQuickWindow* window = scene.window();
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        QVERIFY(QTest::qWaitFor([window] { return !window->isExposed(); }, 30000));
        scene.trigger(QStringLiteral("settingsAction"));
        QVERIFY(window->isVisible());
        QCOMPARE(scene.scene->selection().selectedTab(), SidebarTab::settings);
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));

        // The application menu shows the key combinations beside its entries.
        QObject* menu = window->findChild<QObject*>(QStringLiteral("applicationMenu"));
        QVERIFY(menu && QMetaObject::invokeMethod(menu, "open"));
        QStringList keys;
        QTRY_VERIFY([&] {
            keys.clear();
            for (QQuickItem* item : window->contentItem()->window()->findChildren<QQuickItem*>(
                     QStringLiteral("menuShortcutText")))
                if (!item->property("text").toString().isEmpty())
                    keys.append(item->property("text").toString());
            return keys.size() == 2;
        }());
        QCOMPARE(keys, (QStringList{QStringLiteral("Ctrl+,"), QStringLiteral("Ctrl+Q")}));
        if (const QString folder = qEnvironmentVariable("ORVO_SCREENSHOTS_DIR"); !folder.isEmpty())
            window->grabWindow().save(folder + QStringLiteral("/Menu-application.png"));
        QVERIFY(QMetaObject::invokeMethod(menu, "close"));

        scene.trigger(QStringLiteral("supportAction"));
        scene.trigger(QStringLiteral("websiteAction"));
        QCOMPARE(scene.opened, (QList<QUrl>{AppConfig::supportURL(), AppConfig::websiteURL()}));
        QCOMPARE(scene.quits, 0);
        scene.trigger(QStringLiteral("quitAction"));
        QCOMPARE(scene.quits, 1);
    }

    // The menu bar and its menus are drawn in the design system's colours of either scheme: the bar on the
    // window's background, an opened menu on the card background, their titles in the primary text
    // colour. Neither the window's palette nor a popup's reached them: both stayed light in the dark scheme.
    void theMenuBarFollowsTheScheme_data() { TestSupport::SchemePreference::addSchemeRows(); }
    void theMenuBarFollowsTheScheme() {
        QFETCH(bool, dark);
        const TestSupport::SchemePreference scheme(dark);
        Scene scene(*signedOut->account, Mode::unitTest);
        QVERIFY(scene.scene->open());
        QQuickWindow* window = scene.window();
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        auto* bar = window->findChild<QQuickItem*>(QStringLiteral("menuBar"));
        QVERIFY(bar);
        QQuickItem* first = nullptr;
        QVERIFY(QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0)));
        QVERIFY(first);
        QCOMPARE(
            first->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>().rgba(),
            tokens.textPrimary().rgba());
        QImage frame = window->grabWindow();
        const QColor barColour =
            TestSupport::colourAt(frame, bar, QPointF(bar->width() - 6, bar->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(barColour, tokens.backgroundPrimary()), qPrintable(barColour.name()));

        auto* menu = window->findChild<QObject*>(QStringLiteral("applicationMenu"));
        QVERIFY(menu);
        // What a click on the title does (the program is no widgets application, which QTest's clicks need).
        QVERIFY(QMetaObject::invokeMethod(first, "triggered"));
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem* settings = nullptr;
        QVERIFY(
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, settings), Q_ARG(int, 0)));
        QVERIFY(settings);
        QCOMPARE(settings->findChild<QQuickItem*>(QStringLiteral("menuEntryText"))
                     ->property("color")
                     .value<QColor>()
                     .rgba(),
                 tokens.textPrimary().rgba());
        auto* surface = menu->property("background").value<QQuickItem*>();
        QVERIFY(surface);
        frame = window->grabWindow();
        const QColor menuColour = TestSupport::colourAt(frame, surface, QPointF(3, surface->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(menuColour, tokens.cardBackground()), qPrintable(menuColour.name()));
        // A change of scheme while the menu is open recolours the same items.
        CommonSettings::AppearanceState::shared().setPreference(dark ? CommonSettings::ColorScheme::light
                                                                     : CommonSettings::ColorScheme::dark);
        QCOMPARE(settings->findChild<QQuickItem*>(QStringLiteral("menuEntryText"))
                     ->property("color")
                     .value<QColor>()
                     .rgba(),
                 tokens.textPrimary().rgba());
        // The open menu's title is drawn highlighted; the next one is not.
        QQuickItem* help = nullptr;
        QVERIFY(QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, help), Q_ARG(int, 1)));
        QCOMPARE(help->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>().rgba(),
                 tokens.textPrimary().rgba());
        frame = window->grabWindow();
        const QColor otherBar =
            TestSupport::colourAt(frame, bar, QPointF(bar->width() - 6, bar->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(otherBar, tokens.backgroundPrimary()), qPrintable(otherBar.name()));
        const QColor otherMenu = TestSupport::colourAt(frame, surface, QPointF(3, surface->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(otherMenu, tokens.cardBackground()), qPrintable(otherMenu.name()));
        QVERIFY(TestSupport::captureWindow(*window, QStringLiteral("MainWindow-menu")));
        QMetaObject::invokeMethod(menu, "close");
    }

    // Escape closes the menu opened from its title; once the pointer leaves, the title is drawn in the
    // bar's own colours again and the next title does not open its menu on a mere hover. The title stayed
    // highlighted, and the bar in its open-menu state.
    void escapeTakesTheHighlightOffTheTitle() {
        Scene scene(*signedOut->account, Mode::unitTest);
        QVERIFY(scene.scene->open());
        QQuickWindow* window = scene.window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window, 30000));
        auto* bar = window->findChild<QQuickItem*>(QStringLiteral("menuBar"));
        auto* menu = window->findChild<QObject*>(QStringLiteral("applicationMenu"));
        auto* helpMenu = window->findChild<QObject*>(QStringLiteral("helpMenu"));
        QVERIFY(bar && menu && helpMenu);
        QQuickItem* title = nullptr;
        QQuickItem* help = nullptr;
        QVERIFY(QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0)));
        QVERIFY(QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, help), Q_ARG(int, 1)));
        QVERIFY(title && help);
        const auto middle = [window](QQuickItem* item) {
            return window->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)))
                .toPoint();
        };
        TestSupport::XTestInput user(display->name());
        user.movePointer(middle(title));
        user.click(1);
        QTRY_VERIFY(menu->property("opened").toBool());
        QVERIFY(title->property("highlighted").toBool());

        user.tap(XK_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        user.movePointer(window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2)));
        QTRY_VERIFY(!title->property("highlighted").toBool());
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        QTRY_VERIFY(TestSupport::isCloseTo(
            TestSupport::colourAt(window->grabWindow(), title, QPointF(2, title->height() / 2)),
            tokens.backgroundPrimary()));
        user.movePointer(middle(help));
        QTRY_VERIFY(help->property("hovered").toBool());
        // A hover shows no menu; give a wrongly opened one time to show.
        QTest::qWait(500);
        QVERIFY(!helpMenu->property("visible").toBool());

        // A click on the title still opens the menu, and a second click closes it.
        user.movePointer(middle(title));
        user.click(1);
        QTRY_VERIFY(menu->property("opened").toBool());
        user.click(1);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    // The helper's page requests, each announced once by the command handler, bring the hidden window
    // back on their page; a second notice finds nothing pending.
    void navigation_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<SidebarTab>("selected");
        QTest::addRow("dashboard shows the dashboard") << Command::showDashboard << SidebarTab::dashboard;
        QTest::addRow("account opens the settings") << Command::showAccount << SidebarTab::settings;
        QTest::addRow("history selects the history") << Command::showHistory << SidebarTab::history;
        QTest::addRow("dictionary selects the dictionary")
            << Command::showDictionary << SidebarTab::dictionary;
        QTest::addRow("settings opens the settings") << Command::showSettings << SidebarTab::settings;
    }
    void navigation() {
        QFETCH(Command, command);
        QFETCH(SidebarTab, selected);
        Scene scene(*signedOut->account, Mode::unitTest);
        QVERIFY(scene.scene->open());
        QQuickWindow* window = scene.window();
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        scene.scene->selection().setSelectedTab(command == Command::showDashboard ? SidebarTab::history
                                                                                  : SidebarTab::dashboard);
        window->close();
        QVERIFY(!window->isVisible());
        QSignalSpy changed(&scene.scene->selection(), &OrvoKeyboard::SidebarSelection::selectedTabChanged);
        scene.commands.requestSidebarNavigation(command);
        QCOMPARE(scene.scene->selection().selectedTab(), selected);
        QCOMPARE(changed.count(), 1);
        QVERIFY(window->isVisible());
        QCOMPARE(scene.shows, 1);
        QVERIFY(!scene.commands.pendingSidebarDestination());
        scene.center.post(MainAppCommandHandler::showLinuxSidebarDestination);
        QCOMPARE(changed.count(), 1);
    }

    // Each dictionary page gets a model of its own, active from the start, over the account's sidebar
    // state, which keeps the search text; the previous page's model goes a turn later.
    void dictionaryPageModels() {
        Scene scene(*signedOut->account, Mode::unitTest);
        QVERIFY(scene.store);
        QPointer<OrvoKeyboard::DictionaryPageViewModel> first = scene.scene->dictionaryPage();
        QVERIFY(first && first->isActive());
        first->words()->setSearchText(QStringLiteral("kubernetes"));
        OrvoKeyboard::DictionaryPageViewModel* second = scene.scene->dictionaryPage();
        QVERIFY(second != first.data());
        QVERIFY(second->isActive());
        QCOMPARE(second->words()->searchText(), QStringLiteral("kubernetes"));
        QVERIFY(first);
        QTRY_VERIFY(!first);
    }

    // Each settings page gets a model of its own, active from the start, over the scene's link opener and
    // the onboarding's reset, which clears the completion flag the root reads; the previous page's model
    // goes a turn later.
    void settingsPageModels() {
        const std::shared_ptr<CommonSettings::UserDefaults> standard = AppConfig::standardDefaults();
        standard->set(true, OrvoKeyboard::ContentViewModel::onboardingCompletedKey);
        Scene scene(*signedOut->account, Mode::unitTest);
        QPointer<OrvoKeyboard::SettingsViewModel> first = scene.scene->settingsPage();
        QVERIFY(first && first->isActive());
        OrvoKeyboard::AboutSettings& about = *first->about();
        about.openLink(about.supportUrl());
        QCOMPARE(scene.opened, QList<QUrl>{AppConfig::supportURL()});

        QSignalSpy completion(&OrvoKeyboard::OnboardingWindowController::shared(),
                              &OrvoKeyboard::OnboardingWindowController::completionChanged);
        about.requestResetOnboarding();
        about.confirmResetOnboarding();
        QCOMPARE(completion.count(), 1);
        QVERIFY(!standard->boolValue(OrvoKeyboard::ContentViewModel::onboardingCompletedKey));
        QVERIFY(OrvoKeyboard::OnboardingWindowController::shared().shouldShowOnboarding());

        OrvoKeyboard::SettingsViewModel* second = scene.scene->settingsPage();
        QVERIFY(second != first.data());
        QVERIFY(second->isActive());
        QVERIFY(first);
        QTRY_VERIFY(!first);
    }

    // A page the window leaves stops its work at once and goes after its view: the settings page its lid
    // readings every 2 s and its permission query at the program's activation, the dashboard its minute's
    // refresh and its reload on a finished retry; the page shown next starts its own.
    void leavingAPageStopsItsWork() {
        ProgramChannelPair channels(QStringLiteral("mainscenepages"));
        const auto identity = qScopeGuard([] {
            CommonKit::BundleInfo::setMain(
                {QStringLiteral("org.orvokeyboard.tests.mainscene%1").arg(QCoreApplication::applicationPid()),
                 QStringLiteral("2.0.0"),
                 QStringLiteral("1"),
                 {}});
        });
        QVERIFY(channels.isRegistered());
        QStringList toHelper;
        connect(&channels.helper, &OrvoKeyboard::InterProcessChannel::received, this,
                [&](const QString& name) { toHelper.append(name); });
        // Whatever the main program posted before this reaches the helper before it.
        const auto postedSoFar = [&] {
            const QString marker = QUuid::createUuid().toString();
            channels.mainProgram.post(marker);
            return QTest::qWaitFor([&] { return toHelper.contains(marker); }, 10000);
        };
        const QString query = AppConfig::queryPermissionStatusNotification();
        ManualTimeouts minutes;
        ManualTimeouts lidWaits;
        int lidReadings = 0;
        Scene scene(*signedOut->account, Mode::unitTest, {}, [&](MainScene::Collaborators& collaborators) {
            collaborators.content.channel = &channels.mainProgram;
            collaborators.dashboard.sleep = [&](std::chrono::milliseconds duration,
                                                CommonKit::CancellationToken token) {
                return minutes.sleep(duration, token);
            };
            collaborators.settings.microphone.readLidState =
                [&]() -> QCoro::Task<TessimarCore::AudioInputLidState> {
                ++lidReadings;
                co_return TessimarCore::AudioInputLidState::open;
            };
            collaborators.settings.microphone.sleep = [&](std::chrono::milliseconds duration,
                                                          CommonKit::CancellationToken token) {
                return lidWaits.sleep(duration, token);
            };
        });

        // The settings page: it asks the helper once and reads the lid every 2 s while the program is
        // active.
        QPointer<OrvoKeyboard::SettingsViewModel> settings = scene.scene->settingsPage();
        settings->microphone()->setApplicationActive(true);
        QTRY_COMPARE(lidWaits.pending(), QList{OrvoKeyboard::MicrophoneSettingsRow::lidPollInterval});
        QCOMPARE(lidReadings, 1);
        QVERIFY(postedSoFar());
        QCOMPARE(toHelper.count(query), 1);

        // On to the dashboard: the settings page stops at once and goes after its view.
        QPointer<OrvoKeyboard::DashboardPageViewModel> dashboard = scene.scene->dashboardPage();
        QVERIFY(!settings->isActive());
        QVERIFY(lidWaits.pending().isEmpty());
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(postedSoFar());
        QCOMPARE(toHelper.count(query), 1);
        QCOMPARE(lidReadings, 1);
        QTRY_VERIFY(!settings);
        QVERIFY(dashboard && dashboard->isActive());
        QTRY_COMPARE(minutes.pending(), QList{OrvoKeyboard::DashboardPageViewModel::refreshInterval});
        OrvoKeyboard::ChartDataSource* chart =
            scene.scene->content().sidebarTabState()->dashboardChartDataSource();
        QTRY_VERIFY(chart->chartTask());
        TestSupport::await(chart->chartTask()->finished());

        // On to the history: the dashboard's minute ends, a finished retry reloads no chart, and the
        // dashboard's model goes after its view.
        QPointer<OrvoKeyboard::HistoryViewModel> history = scene.scene->historyPage();
        QVERIFY(!dashboard->isActive());
        const auto loaded = chart->chartTask();
        scene.center.post(AppConfig::historyRetryCompletedNotification());
        QVERIFY(chart->chartTask() == loaded);
        QTRY_VERIFY(!dashboard);
        QVERIFY(minutes.pending().isEmpty());
        QVERIFY(history && history->isActive());

        // Back to the settings page: a fresh model that asks and reads again.
        QPointer<OrvoKeyboard::SettingsViewModel> again = scene.scene->settingsPage();
        again->microphone()->setApplicationActive(true);
        QTRY_COMPARE(lidWaits.pending(), QList{OrvoKeyboard::MicrophoneSettingsRow::lidPollInterval});
        QVERIFY(postedSoFar());
        QCOMPARE(toHelper.count(query), 2);
        QTRY_VERIFY(!history);
    }

    // In the window: the page a tab switch leaves turns inactive and goes after its view, and signing out
    // takes the page then shown the same way.
    void theWindowsLeftPages() {
        SignInHarness account(QStringLiteral("main-scene-pages"));
        QVERIFY(account.signIn());
        Scene scene(*account.account, Mode::unitTest, {}, [](MainScene::Collaborators& collaborators) {
            collaborators.defaults->set(true, OrvoKeyboard::ContentViewModel::onboardingCompletedKey);
        });
        QCOMPARE(scene.scene->content().gate(), OrvoKeyboard::ContentViewModel::Gate::main);
        scene.scene->selection().setSelectedTab(SidebarTab::settings);
        QVERIFY(scene.scene->open());
        QQuickWindow* window = scene.window();
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        const auto shownModel = [window]() -> QObject* {
            QQuickItem* loader = TestSupport::findItem(window->contentItem(), QStringLiteral("detailPage"));
            auto* page = loader ? loader->property("item").value<QObject*>() : nullptr;
            return page ? page->property("viewModel").value<QObject*>() : nullptr;
        };
        QTRY_VERIFY(qobject_cast<OrvoKeyboard::SettingsViewModel*>(shownModel()));
        QPointer<OrvoKeyboard::SettingsViewModel> settings =
            qobject_cast<OrvoKeyboard::SettingsViewModel*>(shownModel());
        QVERIFY(settings->isActive());

        scene.scene->selection().setSelectedTab(SidebarTab::dashboard);
        QVERIFY(!settings->isActive());
        QTRY_VERIFY(!settings);
        QPointer<OrvoKeyboard::DashboardPageViewModel> dashboard =
            qobject_cast<OrvoKeyboard::DashboardPageViewModel*>(shownModel());
        QVERIFY(dashboard && dashboard->isActive());

        QVERIFY(TestSupport::await(account.account->logout()));
        QCOMPARE(scene.scene->content().gate(), OrvoKeyboard::ContentViewModel::Gate::login);
        QVERIFY(!dashboard->isActive());
        QTRY_VERIFY(!dashboard);
    }

    // A page that goes while one of its menus is open, by the helper's page request, by the closed window
    // or by a sign-out, takes the menu with it, while an assistive client listens: the menu's entries
    // turned invisible from inside their own destruction, and the program crashed.
    void aPageGoesWithItsMenuOpen_data() {
        QTest::addColumn<QString>("how");
        QTest::addRow("the helper asks for another page") << QStringLiteral("page request");
        QTest::addRow("the window is closed") << QStringLiteral("close");
        QTest::addRow("the account signs out") << QStringLiteral("sign-out");
    }
    void aPageGoesWithItsMenuOpen() {
        QFETCH(QString, how);
        SignInHarness account(QStringLiteral("main-scene-menu"));
        QVERIFY(account.signIn());
        Scene scene(*account.account, Mode::unitTest, {}, [](MainScene::Collaborators& collaborators) {
            collaborators.defaults->set(true, OrvoKeyboard::ContentViewModel::onboardingCompletedKey);
        });
        scene.scene->selection().setSelectedTab(SidebarTab::settings);
        QVERIFY(scene.scene->open());
        QQuickWindow* window = scene.window();
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        QQuickItem* picker = nullptr;
        QTRY_VERIFY(
            (picker = TestSupport::findItem(window->contentItem(), QStringLiteral("languagePicker"))));
        const QPointer<QObject> menu = picker->property("popup").value<QObject*>();
        QVERIFY(menu && QMetaObject::invokeMethod(menu, "open"));
        QTRY_VERIFY(menu->property("opened").toBool());
        QTRY_VERIFY(
            !TestSupport::findItems(window->contentItem(), QStringLiteral("pickerEntry-ja")).isEmpty());

        if (how == QLatin1String("page request"))
            scene.commands.requestSidebarNavigation(Command::showHistory);
        else if (how == QLatin1String("close"))
            QVERIFY(!window->close());
        else
            QVERIFY(TestSupport::await(account.account->logout()));
        // The settings page, and its menu with it, is gone; the program goes on.
        QTRY_VERIFY(!menu);
        QTest::qWait(200);
    }

    // Closing the window takes the page it shows off the screen as a tab switch does: the dashboard's
    // model turns inactive at once, its minute's refresh ends, a finished retry reloads no chart, and the
    // model goes after its view. Showing the window again brings the selected page back with a model of
    // its own, active and refreshing again, on the day the user chose.
    void closingTheWindowTakesItsPageOffTheScreen() {
        SignInHarness account(QStringLiteral("main-scene-closed"));
        QVERIFY(account.signIn());
        ManualTimeouts minutes;
        Scene scene(*account.account, Mode::unitTest, {}, [&](MainScene::Collaborators& collaborators) {
            collaborators.defaults->set(true, OrvoKeyboard::ContentViewModel::onboardingCompletedKey);
            collaborators.dashboard.sleep = [&](std::chrono::milliseconds duration,
                                                CommonKit::CancellationToken token) {
                return minutes.sleep(duration, token);
            };
        });
        const auto pagesGone = qScopeGuard([&] {
            scene.scene.reset();
            QVERIFY(QTest::qWaitFor([&] { return minutes.pending().isEmpty(); }, 10000));
        });
        QCOMPARE(scene.scene->content().gate(), OrvoKeyboard::ContentViewModel::Gate::main);
        scene.scene->selection().setSelectedTab(SidebarTab::dashboard);
        QVERIFY(scene.scene->open());
        QQuickWindow* window = scene.window();
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        const auto shownModel = [window]() -> OrvoKeyboard::DashboardPageViewModel* {
            QQuickItem* loader = TestSupport::findItem(window->contentItem(), QStringLiteral("detailPage"));
            auto* page = loader ? loader->property("item").value<QObject*>() : nullptr;
            return page ? qobject_cast<OrvoKeyboard::DashboardPageViewModel*>(
                              page->property("viewModel").value<QObject*>())
                        : nullptr;
        };
        QTRY_VERIFY(shownModel());
        QPointer<OrvoKeyboard::DashboardPageViewModel> dashboard = shownModel();
        QVERIFY(dashboard->isActive());
        QTRY_COMPARE(minutes.pending(), QList{OrvoKeyboard::DashboardPageViewModel::refreshInterval});
        OrvoKeyboard::LinuxSidebarTabState* tabState = scene.scene->content().sidebarTabState();
        OrvoKeyboard::ChartDataSource* chart = tabState->dashboardChartDataSource();
        QTRY_VERIFY(chart->chartTask());
        TestSupport::await(chart->chartTask()->finished());
        // The user steps a day back (to the start of today: there are no records before it).
        dashboard->stepDay(-1);
        const QDateTime chosenDay = tabState->dashboardChartDate();
        TestSupport::await(chart->chartTask()->finished());

        // The window controller refuses the close and hides the window.
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(!dashboard->isActive());
        QTRY_VERIFY(minutes.pending().isEmpty());
        const auto loaded = chart->chartTask();
        scene.center.post(AppConfig::historyRetryCompletedNotification());
        QVERIFY(chart->chartTask() == loaded);
        QTRY_VERIFY(!dashboard);
        QVERIFY(!shownModel());

        QVERIFY(MainWindowController::shared().show());
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        QTRY_VERIFY(shownModel());
        QPointer<OrvoKeyboard::DashboardPageViewModel> again = shownModel();
        QVERIFY(again->isActive());
        QTRY_COMPARE(minutes.pending(), QList{OrvoKeyboard::DashboardPageViewModel::refreshInterval});
        QCOMPARE(tabState->dashboardChartDate(), chosenDay);
        QCOMPARE(scene.scene->selection().selectedTab(), SidebarTab::dashboard);
    }

    // A pending update check starts one user check in the live mode and none in a preview.
    void pendingUpdateCheck_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("checks");
        QTest::addRow("live") << Mode::live << 1;
        QTest::addRow("preview") << Mode::preview << 0;
    }
    void pendingUpdateCheck() {
        QFETCH(Mode, mode);
        QFETCH(int, checks);
        Scene scene(*signedOut->account, mode);
        QVERIFY(scene.scene->open());
        scene.commands.applyLiveCommand(MainAppLaunchCommand::rawValue(Command::checkForUpdates));
        QVERIFY(!scene.commands.pendingUpdateCheck());
        scene.center.post(MainAppCommandHandler::showLinuxSidebarDestination);
        if (checks > 0)
            QVERIFY(QTest::qWaitFor([&] { return scene.feed.driver->userChecks == checks; }));
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(scene.feed.driver->userChecks, checks);
    }

    // "dark" turns the same window dark at once; "system" follows the desktop again.
    void appearance() {
        Scene scene(*signedOut->account, Mode::unitTest);
        QVERIFY(scene.scene->open());
        CommonSettings::AppearanceState& state = CommonSettings::AppearanceState::shared();
        QSignalSpy tokens(&CommonUI::Tokens::shared(), &CommonUI::Tokens::changed);
        scene.scene->setAppearance(QStringLiteral("dark"));
        QCOMPARE(scene.standard->string(MainScene::appearanceKey),
                 std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(state.preference(),
                 std::optional<CommonSettings::ColorScheme>(CommonSettings::ColorScheme::dark));
        QVERIFY(CommonUI::Tokens::shared().isDark());
        QVERIFY(tokens.count() >= 1);
        scene.scene->setAppearance(QStringLiteral("system"));
        QCOMPARE(state.preference(), std::optional<CommonSettings::ColorScheme>());
        QCOMPARE(scene.standard->string(MainScene::appearanceKey),
                 std::optional<QString>(QStringLiteral("system")));
    }

    // Becoming active records the foreground and starts a sync, outside a preview.
    void becomingActive_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("recorded");
        QTest::addRow("unit-test mode") << Mode::unitTest << true;
        QTest::addRow("preview") << Mode::preview << false;
    }
    void becomingActive() {
        QFETCH(Mode, mode);
        QFETCH(bool, recorded);
        Scene scene(*signedOut->account, mode);
        QVERIFY(scene.scene->open());
        QTRY_COMPARE(scene.syncs, recorded ? 1 : 0);
        scene.scene->applicationDidBecomeActive();
        QTRY_COMPARE(scene.syncs, recorded ? 2 : 0);
        QCOMPARE(scene.recorded, recorded
                                     ? QList<AuthDiagnosticEventName>{AuthDiagnosticEventName::appForeground}
                                     : QList<AuthDiagnosticEventName>{});
    }

    // logind's PrepareForSleep, heard from its owner alone, in every mode.
    void sleepAndWake_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addRow("unit-test mode") << Mode::unitTest;
        QTest::addRow("preview") << Mode::preview;
    }
    void sleepAndWake() {
        QFETCH(Mode, mode);
        StandInLogind logind;
        QVERIFY(logind.start());
        TestSupport::PrivateBus& bus = logind.bus;
        Scene scene(*signedOut->account, mode, bus.connect(QStringLiteral("scene")));
        // Another sender of the same signal is not logind.
        QDBusConnection other = bus.connect(QStringLiteral("other"));
        QDBusMessage impostor = QDBusMessage::createSignal(
            LogindSleepMonitor::path, LogindSleepMonitor::managerInterface, LogindSleepMonitor::signalName);
        impostor.setArguments({true});
        other.send(impostor);
        logind.prepareForSleep(true);
        QVERIFY(QTest::qWaitFor([&] { return !scene.recorded.isEmpty(); }));
        logind.prepareForSleep(false);
        QVERIFY(QTest::qWaitFor([&] { return scene.recorded.size() >= 2; }));
        for (int turn = 0; turn < 10; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(scene.recorded, (QList<AuthDiagnosticEventName>{AuthDiagnosticEventName::appSleep,
                                                                 AuthDiagnosticEventName::appWake}));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_MainScene>(argc, argv, display);
}

#include "tst_MainScene.moc"
