#include "LinkOpeningDesktop.h"
#include "UpdateFeedStandIn.h"

#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Links/LinkOpener.h>
#include <MainApp/Views/Updates/ForceUpdateViewModel.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AppUpdater;
using OrvoKeyboard::ForceUpdateViewModel;
using OrvoKeyboard::AppRuntime::Mode;
using TestSupport::StandInReply;

// The forced-update screen's two ways out, over an updater whose feed is on the stand-in back end.
class tst_ForceUpdateViewModel : public QObject {
    Q_OBJECT

    // A feed of its own for each test.
    std::unique_ptr<UpdateFeedStandIn> feed;

    std::unique_ptr<AppUpdater> makeUpdater(Mode mode = Mode::live) { return feed->makeUpdater(mode); }

    // A desktop whose browser notes the pages it is given.
    std::unique_ptr<LinkOpeningDesktop> links;
    std::unique_ptr<QSignalSpy> settled;

    // The pages the browser was given once the program's opener settled.
    QList<QUrl> opened() {
        if (settled->isEmpty() && !settled->wait(60'000))
            return {};
        return links->opened();
    }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.forceupdate%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
    }

    void init() {
        feed = std::make_unique<UpdateFeedStandIn>();
        links = std::make_unique<LinkOpeningDesktop>();
        QVERIFY2(links->isReady(), qPrintable(links->failure()));
        links->installHandler({QStringLiteral("https")});
        settled = std::make_unique<QSignalSpy>(&OrvoKeyboard::LinkOpener::shared(),
                                               &OrvoKeyboard::LinkOpener::settled);
    }
    void cleanup() {
        settled.reset();
        links.reset();
    }

    // Presses while the updater cannot check (its first background probe runs) make one check once it
    // can.
    void twoPressesMakeOneCheck() {
        auto updater = makeUpdater(Mode::live);
        ForceUpdateViewModel screen(updater.get());
        feed->published = QStringLiteral("9.9.9");
        feed->server.enqueue("GET", UpdateFeedStandIn::route, StandInReply::hold());
        updater->startIfNeeded();
        QVERIFY(feed->server.waitForRequests(UpdateFeedStandIn::route, 1));
        screen.update();
        screen.update();
        QCOMPARE(feed->driver->userChecks, 0);
        feed->server.releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return feed->driver->userChecks == 1; }));
        QVERIFY(feed->server.waitForRequests(UpdateFeedStandIn::route, 2));
        QVERIFY(QTest::qWaitFor([&] { return !updater->isChecking() && updater->canCheckForUpdates(); }));
        QCOMPARE(feed->driver->userChecks, 1);
        QCOMPARE(feed->server.requestCount(UpdateFeedStandIn::route), 2);
        QCOMPARE(updater->availableUpdate(), QStringLiteral("9.9.9"));
    }

    // A build without a feed cannot check: the Update button opens the download page at once, as the
    // screen's link does.
    void withoutAFeedUpdateOpensTheDownloadPage() {
        AppConfig::sharedDefaults()->set(QStringLiteral("en"), AppConfig::selectedLanguageKey);
        auto updater = feed->makeUpdaterWithoutFeed(Mode::live);
        updater->startIfNeeded();
        ForceUpdateViewModel screen(updater.get());
        screen.update();
        QCOMPARE(opened(), QList<QUrl>{AppConfig::downloadURL(QStringLiteral("en"))});
        QCOMPARE(feed->driver->userChecks, 0);
        QCOMPARE(feed->driver->packageManagerAnswers, 0);
    }

    void aPreviewPressDoesNothing() {
        auto updater = makeUpdater(Mode::preview);
        ForceUpdateViewModel screen(updater.get());
        screen.update();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(feed->server.requestCount(UpdateFeedStandIn::route), 0);
        QVERIFY(!updater->isStarted());
    }

    void theDownloadLinkFollowsTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("page");
        QTest::addRow("English has no prefix")
            << "en" << AppConfig::downloadURL(QStringLiteral("en")).toString();
        QTest::addRow("Japanese has its prefix")
            << "ja" << AppConfig::downloadURL(QStringLiteral("ja")).toString();
    }
    void theDownloadLinkFollowsTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, page);
        AppConfig::sharedDefaults()->set(language, AppConfig::selectedLanguageKey);
        ForceUpdateViewModel screen(nullptr);
        screen.openDownloadPage();
        QCOMPARE(opened(), QList<QUrl>{QUrl(page)});
        QCOMPARE(language == QLatin1String("ja"), page.contains(QStringLiteral("/ja/")));
    }
};

ORVO_TEST_MAIN(tst_ForceUpdateViewModel)
#include "tst_ForceUpdateViewModel.moc"
