#include "ManualTimeouts.h"
#include "UpdateFeedStandIn.h"

#include <CommonKit/BundleInfo.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Services/Updates/FeedUpdater.h>
#include <MainApp/Views/Sidebar/SidebarViewModel.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppUpdater;
using OrvoKeyboard::SidebarSelection;
using OrvoKeyboard::SidebarTab;
using OrvoKeyboard::SidebarViewModel;
using OrvoKeyboard::AppRuntime::Mode;
using TestSupport::StandInReply;
namespace SidebarTabs = OrvoKeyboard::SidebarTabs;

// The sidebar: its pages and selection, its header, and its bottom bar over the updater (a feed on the
// stand-in back end) and the helper row.
class tst_SidebarViewModel : public QObject {
    Q_OBJECT

    // A feed of its own for each test.
    std::unique_ptr<UpdateFeedStandIn> feed;
    ManualTimeouts timeouts;
    bool helperRuns = false;

    std::unique_ptr<AppUpdater> makeUpdater(Mode mode = Mode::live) { return feed->makeUpdater(mode); }

    std::unique_ptr<SidebarViewModel> makeSidebar(SidebarSelection& selection, AppUpdater* updater) {
        OrvoKeyboard::HelperStatusViewModel::Collaborators helper;
        helper.mode = Mode::live;
        helper.helperRuns = [this] { return helperRuns; };
        helper.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, token);
        };
        return std::make_unique<SidebarViewModel>(selection, updater, std::move(helper));
    }

    // A check of the updater, started by the banner's button, has ended.
    bool checkEnded(AppUpdater& updater, int requests) {
        return feed->server.waitForRequests(UpdateFeedStandIn::route, requests) &&
               QTest::qWaitFor(
                   [&updater] { return !updater.updater()->isChecking() && !updater.isChecking(); });
    }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.sidebar%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.4.2"),
             QStringLiteral("7"),
             {}});
    }

    void init() {
        feed = std::make_unique<UpdateFeedStandIn>();
        helperRuns = false;
        feed->published = QStringLiteral("1.4.2");
    }

    void pages() {
        SidebarSelection selection;
        auto sidebar = makeSidebar(selection, nullptr);
        QStringList rows;
        for (const QVariant& tab : sidebar->tabs())
            rows.append(tab.toMap().value(QStringLiteral("rawValue")).toString() + QLatin1Char(':') +
                        tab.toMap().value(QStringLiteral("title")).toString() + QLatin1Char(':') +
                        tab.toMap().value(QStringLiteral("symbol")).toString());
        QCOMPARE(rows, (QStringList{"dashboard:Dashboard:rectangle.3.group", "history:History:clock",
                                    "dictionary:Dictionary:book.closed", "settings:Settings:gearshape"}));
        QCOMPARE(sidebar->selectedTabRawValue(), QStringLiteral("dashboard"));
        QCOMPARE(sidebar->versionText(), QStringLiteral("v1.4.2"));
        QCOMPARE(sidebar->appName(), QStringLiteral("OrvoKeyboard"));
    }

    void selection_data() {
        QTest::addColumn<QString>("rawValue");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("isPage");
        QTest::addRow("history selects history") << "history"
                                                 << "history" << 1 << true;
        QTest::addRow("the selected page stays selected") << "dashboard"
                                                          << "dashboard" << 0 << true;
        QTest::addRow("\"account\" is no page") << "account"
                                                << "dashboard" << 0 << false;
        QTest::addRow("the empty text is no page") << ""
                                                   << "dashboard" << 0 << false;
        QTest::addRow("another letter case is no page") << "History"
                                                        << "dashboard" << 0 << false;
    }
    void selection() {
        QFETCH(QString, rawValue);
        QFETCH(QString, selected);
        QFETCH(int, changes);
        QFETCH(bool, isPage);
        SidebarSelection selection;
        auto sidebar = makeSidebar(selection, nullptr);
        QSignalSpy changed(sidebar.get(), &SidebarViewModel::selectedTabChanged);
        sidebar->select(rawValue);
        QCOMPARE(sidebar->selectedTabRawValue(), selected);
        QCOMPARE(changed.count(), changes);
        QCOMPARE(SidebarTabs::fromRawValue(rawValue).has_value(), isPage);
    }

    void withoutAVersionTheHeaderReads100() {
        const CommonKit::BundleInfo kept = CommonKit::BundleInfo::main();
        CommonKit::BundleInfo::setMain({kept.identifier, QString(), QString(), {}});
        QCOMPARE(SidebarViewModel::version(), QStringLiteral("1.0.0"));
        SidebarSelection selection;
        QCOMPARE(makeSidebar(selection, nullptr)->versionText(), QStringLiteral("v1.0.0"));
        CommonKit::BundleInfo::setMain(kept);
    }

    // The banner while an update was found; a second divider only while the helper row shows beside it.
    void theBottomBar_data() {
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("helper");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("divider");
        QTest::addColumn<bool>("row");
        QTest::addRow("no update holds only the helper row") << false << false << false << false << true;
        QTest::addRow("no update with the helper running holds nothing")
            << false << true << false << false << false;
        QTest::addRow("an update while the helper runs ends with the banner")
            << true << true << true << false << false;
        QTest::addRow("an update while the helper is stopped has a second divider")
            << true << false << true << true << true;
    }
    void theBottomBar() {
        QFETCH(bool, update);
        QFETCH(bool, helper);
        QFETCH(bool, banner);
        QFETCH(bool, divider);
        QFETCH(bool, row);
        helperRuns = helper;
        auto updater = makeUpdater();
        SidebarSelection selection;
        auto sidebar = makeSidebar(selection, updater.get());
        sidebar->setOnScreen(true);
        if (update) {
            feed->published = QStringLiteral("9.9.9");
            sidebar->update();
            QVERIFY(checkEnded(*updater, 1));
        }
        QCOMPARE(sidebar->showsUpdateBanner(), banner);
        QCOMPARE(sidebar->showsSecondDivider(), divider);
        QCOMPARE(sidebar->helperStatus()->isRowShown(), row);
        sidebar->setOnScreen(false);
    }

    // Pressing twice while the updater cannot check (its first background probe runs) makes one check
    // once it can; the banner leaves once a later check finds nothing.
    void theBannersButton() {
        auto updater = makeUpdater();
        SidebarSelection selection;
        auto sidebar = makeSidebar(selection, updater.get());
        QSignalSpy bar(sidebar.get(), &SidebarViewModel::bottomBarChanged);
        feed->published = QStringLiteral("9.9.9");
        feed->server.enqueue("GET", UpdateFeedStandIn::route, StandInReply::hold());
        updater->startIfNeeded();
        QVERIFY(feed->server.waitForRequests(UpdateFeedStandIn::route, 1));
        sidebar->update();
        sidebar->update();
        feed->server.releaseHeld();
        QVERIFY(
            QTest::qWaitFor([&] { return feed->driver->userChecks == 1 && sidebar->showsUpdateBanner(); }));
        QVERIFY(checkEnded(*updater, 2));
        QVERIFY(QTest::qWaitFor([&] { return updater->canCheckForUpdates(); }));
        QCOMPARE(feed->driver->userChecks, 1);
        QCOMPARE(feed->server.requestCount(UpdateFeedStandIn::route), 2);
        QVERIFY(bar.count() >= 1);

        feed->published = QStringLiteral("1.4.2");
        sidebar->update();
        QVERIFY(QTest::qWaitFor([&] { return feed->driver->userChecks == 2; }));
        QVERIFY(QTest::qWaitFor([&] { return !sidebar->showsUpdateBanner(); }));
        QVERIFY(!sidebar->showsSecondDivider());
    }

    void inAPreviewTheBannersButtonDoesNothing() {
        auto updater = makeUpdater(Mode::preview);
        SidebarSelection selection;
        auto sidebar = makeSidebar(selection, updater.get());
        sidebar->update();
        sidebar->update();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(feed->server.requestCount(UpdateFeedStandIn::route), 0);
        QVERIFY(!updater->isStarted());
    }
};

ORVO_TEST_MAIN(tst_SidebarViewModel)
#include "tst_SidebarViewModel.moc"
