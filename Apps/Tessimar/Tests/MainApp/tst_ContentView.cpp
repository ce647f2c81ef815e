#include "AccessibleReading.h"
#include "LinkOpeningDesktop.h"
#include "ManualTimeouts.h"
#include "RecordingAnalyticsProvider.h"
#include "SignInHarness.h"
#include "UpdateFeedStandIn.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonKit/BundleInfo.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Tokens.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/Await.h>
#include <TestSupport/OwnAccessibleTree.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/SchemePreference.h>
#include <TestSupport/TestServices.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Services/Updates/FeedUpdater.h>
#include <MainApp/Views/Dashboard/DashboardPageViewModel.h>
#include <MainApp/Views/Dictionary/DictionaryPageViewModel.h>
#include <MainApp/Views/History/HistoryViewModel.h>
#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingViewModel.h>
#include <MainApp/Views/Root/ContentViewModel.h>
#include <MainApp/Views/Settings/SettingsViewModel.h>
#include <MainApp/Views/Sidebar/SidebarViewModel.h>
#include <MainApp/Views/Updates/ForceUpdateViewModel.h>

using OrvoKeyboard::ContentViewModel;
using OrvoKeyboard::ForceUpdateViewModel;
using OrvoKeyboard::SidebarSelection;
using OrvoKeyboard::SidebarViewModel;
using OrvoKeyboard::AppRuntime::Mode;
using TestSupport::findItem;
using TestSupport::isShown;
using Gate = ContentViewModel::Gate;

// What the scene gives the root for the pages that take a model of their own: the dashboard's, the
// history page's and the dictionary page's, over a store in a folder of the test's own and the account's
// sidebar state, the onboarding's, over the window's run, whose end completes the onboarding, with no
// helper to talk to, and the settings page's over the account, as a preview.
class PageModels : public QObject {
    Q_OBJECT

public:
    PageModels(ContentViewModel& content, CommonAuth::AccountClient& account)
        : m_content(content)
        , m_account(account) {}

    Q_INVOKABLE OrvoKeyboard::DashboardPageViewModel* dashboardPage() {
        OrvoKeyboard::DashboardPageViewModel::Collaborators collaborators;
        collaborators.context = m_context;
        collaborators.tabState = m_content.sidebarTabState();
        auto* page = new OrvoKeyboard::DashboardPageViewModel(std::move(collaborators), true, this);
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
        return page;
    }

    Q_INVOKABLE OrvoKeyboard::DictionaryPageViewModel* dictionaryPage() {
        OrvoKeyboard::MyWordsViewModel::Collaborators words;
        words.context = m_context;
        words.tabState = m_content.sidebarTabState();
        auto* page = new OrvoKeyboard::DictionaryPageViewModel({std::move(words), {}}, true, this);
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
        return page;
    }

    Q_INVOKABLE OrvoKeyboard::OnboardingViewModel* onboardingPage() {
        OrvoKeyboard::OnboardingViewModel::Collaborators collaborators;
        collaborators.setPracticePresented = [](bool) {};
        collaborators.permissions.helperRuns = [] { return true; };
        collaborators.permissions.microphoneAvailable = []() -> QCoro::Task<bool> { co_return true; };
        collaborators.steps.mode = Mode::preview;
        auto* page = new OrvoKeyboard::OnboardingViewModel(
            onboarding, [this] { m_content.completeOnboarding(); }, std::move(collaborators), this);
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
        return page;
    }

    Q_INVOKABLE OrvoKeyboard::SettingsViewModel* settingsPage() {
        OrvoKeyboard::SettingsViewModel::Collaborators collaborators;
        collaborators.mode = Mode::preview;
        collaborators.account = &m_account;
        auto* page = new OrvoKeyboard::SettingsViewModel(std::move(collaborators), true, this);
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
        return page;
    }

    Q_INVOKABLE OrvoKeyboard::HistoryViewModel* historyPage() {
        OrvoKeyboard::HistoryViewModel::Collaborators collaborators;
        collaborators.context = m_context;
        collaborators.tabState = m_content.sidebarTabState();
        auto* page = new OrvoKeyboard::HistoryViewModel(std::move(collaborators), true, this);
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
        return page;
    }

    OrvoKeyboard::OnboardingState onboarding;

private:
    ContentViewModel& m_content;
    CommonAuth::AccountClient& m_account;
    QTemporaryDir m_folder;
    std::shared_ptr<OrvoKeyboard::ModelContext> m_context =
        std::make_shared<OrvoKeyboard::ModelContext>(OrvoKeyboard::DatabaseMigrator::createModelContainer(
            m_folder.filePath(QStringLiteral("OrvoKeyboard.sqlite")),
            m_folder.filePath(QStringLiteral("PackageCache.sqlite"))));
};

namespace {

TestSupport::PrivateXDisplay* display = nullptr;

// The main window's root over an account: the gates' model with analytics flags and defaults of its own,
// the sidebar over a selection, an updater on the feed stand-in and a helper that runs when the test says.
struct Root {
    AnalyticsKit::Analytics analytics;
    std::shared_ptr<RecordingAnalyticsProvider> provider = std::make_shared<RecordingAnalyticsProvider>();
    std::shared_ptr<CommonSettings::UserDefaults> defaults = CommonSettings::UserDefaults::suite(
        QStringLiteral("standard-") + QUuid::createUuid().toString(QUuid::Id128));
    UpdateFeedStandIn feed;
    std::unique_ptr<OrvoKeyboard::AppUpdater> updater = feed.makeUpdater(Mode::live);
    // The test's: a cancelled poll resumes a turn after its root is gone.
    ManualTimeouts& timeouts;
    bool helperRuns = false;
    SidebarSelection selection;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<SidebarViewModel> sidebar;
    std::unique_ptr<ForceUpdateViewModel> forceUpdate;
    std::unique_ptr<PageModels> pages;

    Root(CommonAuth::AccountClient& account, ManualTimeouts& manual, bool onboarded, const QVariantMap& flags)
        : timeouts(manual) {
        provider->flags = flags;
        analytics.configure({provider});
        if (onboarded)
            defaults->set(true, ContentViewModel::onboardingCompletedKey);
        ContentViewModel::Collaborators collaborators;
        collaborators.account = &account;
        collaborators.analytics = &analytics;
        collaborators.updater = updater.get();
        collaborators.selection = &selection;
        collaborators.defaults = defaults;
        collaborators.mode = Mode::preview;
        content = std::make_unique<ContentViewModel>(std::move(collaborators));
        OrvoKeyboard::HelperStatusViewModel::Collaborators helper;
        helper.mode = Mode::live;
        helper.helperRuns = [this] { return helperRuns; };
        helper.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, token);
        };
        sidebar = std::make_unique<SidebarViewModel>(selection, updater.get(), std::move(helper));
        forceUpdate = std::make_unique<ForceUpdateViewModel>(updater.get());
        pages = std::make_unique<PageModels>(*content, account);
        content->refreshVersionStatus();
    }

    // The updater found a newer version.
    bool findUpdate() {
        feed.published = QStringLiteral("9.9.9");
        sidebar->update();
        return QTest::qWaitFor([this] { return sidebar->showsUpdateBanner() && !updater->isChecking(); });
    }

    std::unique_ptr<TestSupport::PageHarness> page() {
        return std::make_unique<TestSupport::PageHarness>(
            OrvoKeyboard::MainAppViews::page(QStringLiteral("Root/ContentView.qml")),
            QVariantMap{{QStringLiteral("content"), QVariant::fromValue<QObject*>(content.get())},
                        {QStringLiteral("sidebar"), QVariant::fromValue<QObject*>(sidebar.get())},
                        {QStringLiteral("forceUpdate"), QVariant::fromValue<QObject*>(forceUpdate.get())},
                        {QStringLiteral("pages"), QVariant::fromValue<QObject*>(pages.get())}},
            QSize(1080, 640));
    }
};

} // namespace

// The main window's root under the page harness in each state a user meets: the sign-in, the onboarding,
// the forced update, the sidebar with each page and each bottom bar, and the recommended-update alert;
// moving through the gates leaves no QML warning behind.
class tst_ContentView : public QObject {
    Q_OBJECT

    std::unique_ptr<SignInHarness> signedIn;
    std::unique_ptr<SignInHarness> signedOut;
    ManualTimeouts timeouts;

    static QStringList verifyShown(TestSupport::PageHarness& view, const QStringList& shown,
                                   const QStringList& hidden) {
        QStringList wrong;
        for (const QString& name : shown)
            if (!isShown(findItem(view.root(), name)))
                wrong.append(name + QStringLiteral(" is not shown"));
        for (const QString& name : hidden)
            if (isShown(findItem(view.root(), name)))
                wrong.append(name + QStringLiteral(" is shown"));
        return wrong;
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.contentview%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("2.0.0"),
             QStringLiteral("1"),
             {}});
        CommonUI::registerQmlModule();
        signedIn = std::make_unique<SignInHarness>(QStringLiteral("content-view-in"));
        signedOut = std::make_unique<SignInHarness>(QStringLiteral("content-view-out"));
        QVERIFY(signedIn->signIn());
        QVERIFY(signedIn->account->isLoggedIn());
    }

    void states_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("recommended");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("helperRuns");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("screenshot");
        const QStringList pages{"dashboardView", "historyView", "dictionaryView", "settingsView"};
        QTest::addRow("signed out shows the sign-in")
            << false << false << ""
            << ""
            << "dashboard" << false << false << QStringList{"loginView"}
            << QStringList{"sidebarView", "onboardingView", "forceUpdateView"} << "Root-login";
        QTest::addRow("signed in and not onboarded shows the onboarding")
            << true << false << "9.0.0"
            << ""
            << "dashboard" << false << false
            << QStringList{"onboardingView", "welcomeStepView", "getStartedButton"}
            << QStringList{"loginView", "sidebarView", "forceUpdateView"} << "Root-onboarding";
        QTest::addRow("a minimum above the running version forces the update")
            << true << true << "9.0.0"
            << ""
            << "dashboard" << false << false
            << QStringList{"forceUpdateView", "forceUpdateTitle", "forceUpdateButton", "downloadLink"}
            << QStringList{"sidebarView", "loginView"} << "Root-forced-update";
        for (const QString& tab : {"dashboard", "history", "dictionary", "settings"}) {
            QStringList others = pages;
            others.removeAll(tab + QStringLiteral("View"));
            QTest::addRow("the %s page", qPrintable(tab))
                << true << true << ""
                << "" << tab << false << false
                << QStringList{"sidebarView", tab + QStringLiteral("View"), "sidebarRow-" + tab} << others
                << "Root-" + tab;
        }
        QTest::addRow("no update, helper stopped: only the helper row")
            << true << true << ""
            << ""
            << "dashboard" << false << false
            << QStringList{"helperStatusRow", "launchHelperButton", "bottomDivider"}
            << QStringList{"updateBanner", "secondDivider"} << "Sidebar-helper-stopped";
        QTest::addRow("no update, helper running: an empty bottom bar")
            << true << true << ""
            << ""
            << "dashboard" << false << true << QStringList{"bottomDivider"}
            << QStringList{"helperStatusRow", "updateBanner", "secondDivider"} << "Sidebar-helper-running";
        QTest::addRow("an update while the helper runs ends with the banner")
            << true << true << ""
            << ""
            << "dashboard" << true << true << QStringList{"updateBanner", "updateBannerButton"}
            << QStringList{"secondDivider", "helperStatusRow"} << "Sidebar-update";
        QTest::addRow("an update while the helper is stopped has a second divider")
            << true << true << ""
            << ""
            << "dashboard" << true << false << QStringList{"updateBanner", "secondDivider", "helperStatusRow"}
            << QStringList{} << "Sidebar-update-helper-stopped";
    }
    void states() {
        QFETCH(bool, signedIn);
        QFETCH(bool, onboarded);
        QFETCH(QString, minimum);
        QFETCH(QString, recommended);
        QFETCH(QString, tab);
        QFETCH(bool, update);
        QFETCH(bool, helperRuns);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, screenshot);
        QVariantMap flags;
        if (!minimum.isEmpty())
            flags.insert(ContentViewModel::minimumVersionFlag, minimum);
        if (!recommended.isEmpty())
            flags.insert(ContentViewModel::recommendedVersionFlag, recommended);
        Root root(*(signedIn ? this->signedIn : signedOut)->account, timeouts, onboarded, flags);
        root.helperRuns = helperRuns;
        root.sidebar->select(tab);
        if (update)
            QVERIFY(root.findUpdate());
        auto view = root.page();
        QVERIFY(view->show());
        QTRY_COMPARE_WITH_TIMEOUT(verifyShown(*view, shown, hidden), QStringList(), 5000);
        // The onboarding fades its step in, and the dashboard reads its day from the (empty) store after it
        // appears: the screenshot waits for the step in full and for the empty day.
        if (QQuickItem* step = findItem(view->root(), QStringLiteral("stepLoader")))
            QTRY_VERIFY(!step->childItems().isEmpty() && step->childItems().first()->opacity() == 1);
        if (isShown(findItem(view->root(), QStringLiteral("dashboardView"))))
            QTRY_VERIFY(isShown(findItem(view->root(), QStringLiteral("chartEmptyState"))));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
        QVERIFY(view->capture(screenshot));
    }

    // A screen reader names every control of each page and of the sidebar: the sidebar's entries and the
    // chart's day arrows were buttons without a name.
    void everyControlHasAName_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("names");
        const auto text = [](const char* key) {
            return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
        };
        const QStringList sidebar{text("sidebar.dashboard"), text("sidebar.history"),
                                  text("sidebar.dictionary"), text("sidebar.settings")};
        QTest::addRow("the dashboard")
            << "dashboard"
            << sidebar + QStringList{text("dashboard.chart.previousDay"), text("dashboard.chart.nextDay")};
        for (const char* tab : {"history", "dictionary", "settings"})
            QTest::addRow("the %s page", tab) << tab << sidebar;
    }
    void everyControlHasAName() {
        QFETCH(QString, tab);
        QFETCH(QStringList, names);
        Root root(*signedIn->account, timeouts, true, {});
        root.sidebar->select(tab);
        auto view = root.page();
        QVERIFY(view->show());
        QTRY_VERIFY_WITH_TIMEOUT(isShown(findItem(view->root(), tab + QStringLiteral("View"))), 5000);
        if (tab == QLatin1String("dashboard"))
            QTRY_VERIFY(isShown(findItem(view->root(), QStringLiteral("chartEmptyState"))));
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        const QStringList unnamed = AccessibleReading::unnamedControlsAmong(*tree);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", ")) + QStringLiteral("\n") +
                                               TestSupport::AccessibleApplication::describe(*tree)));
        QStringList heard;
        for (const auto& node : *tree)
            heard.append(node.name);
        for (const QString& name : names)
            QVERIFY2(heard.contains(name), qPrintable(name));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // In each interface language the programs offer, the window shows that language's texts, none of them
    // left in English where the language's table has its own, and every character has a font to draw it.
    void inEachOfferedLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("shownItem");
        QTest::addColumn<QStringList>("keys");
        const QStringList sidebar{"sidebar.dashboard", "sidebar.history", "sidebar.dictionary",
                                  "sidebar.settings"};
        for (const QString& language : TessimarCore::LocalizedStrings::translatedLanguages()) {
            const auto row = [&](const char* state, bool in, bool onboarded, const char* tab,
                                 const char* item, QStringList keys) {
                QTest::addRow("%s %s", qPrintable(language), state)
                    << language << in << onboarded << QString::fromLatin1(tab) << QString::fromLatin1(item)
                    << keys;
            };
            row("sign-in", false, false, "dashboard", "loginView", {"login.subtitle", "login.slogan"});
            row("onboarding", true, false, "dashboard", "getStartedButton", {"onboarding.button.getStarted"});
            row("dashboard", true, true, "dashboard", "dashboardView",
                sidebar + QStringList{"dashboard.tagline", "dashboard.shortcuts.handsFree"});
            row("history", true, true, "history", "historyView",
                sidebar + QStringList{"history.searchPrompt", "history.settings.retention"});
            row("dictionary", true, true, "dictionary", "dictionaryView",
                sidebar + QStringList{"dictionary.empty.title"});
            row("settings", true, true, "settings", "settingsView",
                sidebar + QStringList{"settings.language.title", "settings.shortcuts.title"});
        }
    }
    void inEachOfferedLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, signedIn);
        QFETCH(bool, onboarded);
        QFETCH(QString, tab);
        QFETCH(QString, shownItem);
        QFETCH(QStringList, keys);
        const auto table = [](const QString& name) {
            QFile file(TessimarCore::LocalizedStrings::builtInFolder() + QLatin1Char('/') + name +
                       QStringLiteral(".json"));
            return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                                  : QJsonObject();
        };
        const QJsonObject english = table(QStringLiteral("en"));
        const QJsonObject translated = table(language);
        QVERIFY(!translated.isEmpty());
        QVERIFY(TessimarCore::LocalizedStrings::setLanguage(language));
        const auto restore =
            qScopeGuard([] { TessimarCore::LocalizedStrings::setLanguage(QStringLiteral("en")); });

        Root root(*(signedIn ? this->signedIn : signedOut)->account, timeouts, onboarded, {});
        root.sidebar->select(tab);
        auto view = root.page();
        QVERIFY(view->show());
        QTRY_VERIFY_WITH_TIMEOUT(isShown(findItem(view->root(), shownItem)), 5000);
        if (QQuickItem* step = findItem(view->root(), QStringLiteral("stepLoader")))
            QTRY_VERIFY(!step->childItems().isEmpty() && step->childItems().first()->opacity() == 1);
        if (tab == QLatin1String("dashboard") && onboarded)
            QTRY_VERIFY(isShown(findItem(view->root(), QStringLiteral("chartEmptyState"))));

        const QStringList shown = TestSupport::shownTexts(view->root());
        for (const QString& key : keys)
            QVERIFY2(shown.contains(translated.value(key).toString()),
                     qPrintable(key + QStringLiteral(" not among: ") + shown.join(QStringLiteral(" | "))));
        // An English text that is no text of the language's own (the language names are the same in every
        // table).
        QSet<QString> ownTexts;
        for (auto it = translated.begin(); it != translated.end(); ++it)
            ownTexts.insert(it.value().toString());
        QStringList inEnglish;
        for (auto it = english.begin(); it != english.end(); ++it) {
            const QString text = it.value().toString();
            if (shown.contains(text) && !ownTexts.contains(text))
                inEnglish.append(it.key() + QStringLiteral(": ") + text);
        }
        QVERIFY2(inEnglish.isEmpty(), qPrintable(inEnglish.join(QLatin1Char('\n'))));
        const QStringList boxes = TestSupport::textsWithMissingGlyphs(view->root());
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
        QVERIFY(view->capture(QStringLiteral("Root-%1-%2")
                                  .arg(tab == QLatin1String("dashboard") && !onboarded
                                           ? (signedIn ? "onboarding" : "login")
                                           : tab,
                                       language)));
    }

    // The sidebar's update notice stays on one line, cut at its end, however long its text.
    void theUpdateBannerKeepsToOneLine() {
        Root root(*signedIn->account, timeouts, true, {});
        root.helperRuns = true;
        QVERIFY(root.findUpdate());
        auto view = root.page();
        QVERIFY(view->show());
        QQuickItem* text = nullptr;
        QTRY_VERIFY(isShown(text = findItem(view->root(), QStringLiteral("updateBannerText"))));
        QCOMPARE(text->property("text").toString(),
                 TessimarCore::LocalizedStrings::localized(QStringLiteral("update.recommended.title")));
        QCOMPARE(text->property("lineCount").toInt(), 1);
        QVERIFY(text->property("truncated").toBool());
        QVERIFY(text->height() < 2 * text->property("font").value<QFont>().pixelSize());
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The banner's button is the design system's in either scheme: its text in the primary text colour
    // and its fill the control fill drawn over the sidebar (a stock button stayed light in the dark scheme).
    void theUpdateBannerButtonFollowsTheScheme_data() { TestSupport::SchemePreference::addSchemeRows(); }
    void theUpdateBannerButtonFollowsTheScheme() {
        QFETCH(bool, dark);
        const TestSupport::SchemePreference scheme(dark);
        Root root(*signedIn->account, timeouts, true, {});
        root.helperRuns = true;
        QVERIFY(root.findUpdate());
        auto view = root.page();
        QVERIFY(view->show());
        QQuickItem* button = nullptr;
        QTRY_VERIFY(isShown(button = findItem(view->root(), QStringLiteral("updateBannerButton"))));
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        QCOMPARE(
            button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>().rgba(),
            tokens.textPrimary().rgba());
        const QImage frame = view->grab();
        const QColor around = TestSupport::colourAt(frame, button, QPointF(-2, button->height() / 2));
        const QColor fill = TestSupport::colourAt(frame, button, QPointF(4, button->height() / 2));
        QVERIFY2(TestSupport::isCloseTo(fill, TestSupport::composited(tokens.fillTertiary(), around)),
                 qPrintable(fill.name() + QLatin1Char(' ') + around.name()));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    void theRecommendedUpdateAlert() {
        Root root(*signedIn->account, timeouts, true,
                  {{ContentViewModel::recommendedVersionFlag, QStringLiteral("2.1.0")}});
        QVERIFY(root.content->showRecommendedAlert());
        auto view = root.page();
        QVERIFY(view->show());
        QObject* alert = view->root()->findChild<QObject*>(QStringLiteral("recommendedUpdateAlert"));
        QVERIFY(alert);
        QVERIFY(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
        // A screen reader names the alert by its title.
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        QCOMPARE(AccessibleReading::dialogNamesAmong(*tree),
                 QStringList{
                     TessimarCore::LocalizedStrings::localized(QStringLiteral("update.recommended.title"))});
        QVERIFY(view->capture(QStringLiteral("Root-recommended-update")));
        // "Later" keeps the version postponed and closes the alert.
        QVERIFY(QMetaObject::invokeMethod(root.content.get(), "postponeRecommendedUpdate"));
        QVERIFY(QTest::qWaitFor([&] { return !alert->property("visible").toBool(); }));
        QCOMPARE(root.defaults->string(ContentViewModel::dismissedRecommendedVersionKey),
                 std::optional<QString>(QStringLiteral("2.1.0")));
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // The forced update's download link takes the keyboard: Tab reaches it with a ring around it, a screen
    // reader hears a push button named "Download", and Return opens the download page. No name the screen
    // shows is a text key.
    void theForcedUpdatesDownloadLinkTakesTheKeyboard() {
        LinkOpeningDesktop links;
        QVERIFY2(links.isReady(), qPrintable(links.failure()));
        links.installHandler({QStringLiteral("https"), QStringLiteral("mailto")});
        Root root(*signedIn->account, timeouts, true,
                  {{ContentViewModel::minimumVersionFlag, QStringLiteral("99.0.0")}});
        auto view = root.page();
        QVERIFY(view->show());
        QQuickItem* download = nullptr;
        QTRY_VERIFY(isShown(download = findItem(view->root(), QStringLiteral("downloadLink"))));
        QQuickView& window = view->window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(TestSupport::tabTo(window, download));
        QVERIFY(download->findChild<QQuickItem*>(QStringLiteral("focusRing"))->isVisible());
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        const std::optional<AccessibleReading::Node> focused = AccessibleReading::focused(*tree);
        QVERIFY2(focused, qPrintable(TestSupport::AccessibleApplication::describe(*tree)));
        QCOMPARE(focused->role, QStringLiteral("push button"));
        QCOMPARE(focused->name, TessimarCore::LocalizedStrings::localized(QStringLiteral("common.download")));
        const QStringList keys = AccessibleReading::textKeysAmong(*tree);
        QVERIFY2(keys.isEmpty(), qPrintable(keys.join(QStringLiteral(", "))));
        QVERIFY(view->capture(QStringLiteral("Root-forced-update-focus")));

        TestSupport::sendKey(window, Qt::Key_Return);
        QTRY_COMPARE(links.opened(), QList<QUrl>{OrvoKeyboard::AppConfig::downloadURL()});
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }

    // A sign-in on the shown page moves on to the onboarding, whose button moves on to the pages; the
    // page switches and the sign-in's model going leave no warning.
    void throughTheGates() {
        SignInHarness switching(QStringLiteral("content-view-switch"));
        Root root(*switching.account, timeouts, false, {});
        auto view = root.page();
        QVERIFY(view->show());
        QVERIFY(isShown(view->find(QStringLiteral("loginView"))));
        QVERIFY(switching.signIn());
        QVERIFY(QTest::qWaitFor([&] { return isShown(view->find(QStringLiteral("getStartedButton"))); }));
        QCOMPARE(root.content->gate(), Gate::onboarding);
        // On to the ready step, whose button ends the onboarding.
        root.pages->onboarding.setCurrentStep(14);
        QVERIFY(
            QTest::qWaitFor([&] { return isShown(view->find(QStringLiteral("finishOnboardingButton"))); }));
        QMetaObject::invokeMethod(view->find(QStringLiteral("finishOnboardingButton")), "clicked");
        QVERIFY(QTest::qWaitFor([&] { return isShown(view->find(QStringLiteral("sidebarView"))); }));
        QCOMPARE(root.content->gate(), Gate::main);
        // Each row shows its page.
        for (const QString& tab : {"history", "dictionary", "settings", "dashboard"}) {
            root.sidebar->select(tab);
            QVERIFY2(QTest::qWaitFor([&] { return isShown(view->find(tab + QStringLiteral("View"))); }),
                     qPrintable(tab));
        }
        // Signing out returns to the sign-in.
        QVERIFY(TestSupport::await(switching.account->logout()));
        QVERIFY(QTest::qWaitFor([&] { return isShown(view->find(QStringLiteral("loginView"))); }));
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        ORVO_VERIFY_NO_QML_WARNINGS(*view);
    }
};

int main(int argc, char** argv) {
    // The dashboard's chart needs the widgets' application.
    return runOnPrivateDisplay<tst_ContentView, QApplication>(argc, argv, display);
}

#include "tst_ContentView.moc"
