#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QDesktopServices>
#include <QTest>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Services/Updates/FeedUpdater.h>
#include <MainApp/Views/Updates/ForceUpdateViewModel.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AppUpdater;
using OrvoKeyboard::ForceUpdateViewModel;
using OrvoKeyboard::AppRuntime::Mode;
using TestSupport::StandInReply;

namespace {

const QString feedRoute = QStringLiteral("feed.json");

// Counts the user-initiated checks the updater shows.
class CountingUserDriver : public OrvoKeyboard::UpdateUserDriver {
public:
    int userChecks = 0;
    void showUserInitiatedUpdateCheck() override { ++userChecks; }
    void showUpdateFound(const QString&) override {}
    void showUpdateNotFound() override {}
    void showUpdaterError(const OrvoKeyboard::UpdateCheckError&) override {}
};

} // namespace

// The forced-update screen's two ways out, over an updater whose feed is on the stand-in back end.
class tst_ForceUpdateViewModel : public QObject {
    Q_OBJECT

    // A feed of its own for each test, answering the version published now.
    std::unique_ptr<TestSupport::StandInBackEnd> feedServer;
    QString published;
    std::shared_ptr<CountingUserDriver> driver;

    std::unique_ptr<AppUpdater> makeUpdater(Mode mode) {
        AppUpdater::Collaborators collaborators;
        collaborators.feed =
            std::optional<QUrl>(QUrl(feedServer->baseUrl().toString() + QLatin1Char('/') + feedRoute));
        collaborators.defaults = CommonSettings::UserDefaults::suite(QStringLiteral("force-update-shared"));
        collaborators.transferTimeout = 5s;
        collaborators.userDriver = driver;
        return std::make_unique<AppUpdater>(mode, std::move(collaborators));
    }

public Q_SLOTS:
    void openedURL(const QUrl& url) { opened.append(url); }

private:
    QList<QUrl> opened;

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.forceupdate%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openedURL");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void init() {
        feedServer = std::make_unique<TestSupport::StandInBackEnd>();
        feedServer->setHandler("GET", feedRoute, [this](const auto&) {
            return StandInReply::json(200, QJsonObject{{QStringLiteral("version"), published}});
        });
        driver = std::make_shared<CountingUserDriver>();
        opened.clear();
    }

    // Presses while the updater cannot check (its first background probe runs) make one check once it
    // can.
    void twoPressesMakeOneCheck() {
        auto updater = makeUpdater(Mode::live);
        ForceUpdateViewModel screen(updater.get());
        published = QStringLiteral("9.9.9");
        feedServer->enqueue("GET", feedRoute, StandInReply::hold());
        updater->startIfNeeded();
        QVERIFY(feedServer->waitForRequests(feedRoute, 1));
        screen.update();
        screen.update();
        QCOMPARE(driver->userChecks, 0);
        feedServer->releaseHeld();
        QVERIFY(QTest::qWaitFor([&] { return driver->userChecks == 1; }));
        QVERIFY(feedServer->waitForRequests(feedRoute, 2));
        QVERIFY(QTest::qWaitFor([&] { return !updater->isChecking() && updater->canCheckForUpdates(); }));
        QCOMPARE(driver->userChecks, 1);
        QCOMPARE(feedServer->requestCount(feedRoute), 2);
        QCOMPARE(updater->availableUpdate(), QStringLiteral("9.9.9"));
    }

    void aPreviewPressDoesNothing() {
        auto updater = makeUpdater(Mode::preview);
        ForceUpdateViewModel screen(updater.get());
        screen.update();
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(feedServer->requestCount(feedRoute), 0);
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
        QCOMPARE(opened, QList<QUrl>{QUrl(page)});
        QCOMPARE(language == QLatin1String("ja"), page.contains(QStringLiteral("/ja/")));
    }
};

ORVO_TEST_MAIN(tst_ForceUpdateViewModel)
#include "tst_ForceUpdateViewModel.moc"
