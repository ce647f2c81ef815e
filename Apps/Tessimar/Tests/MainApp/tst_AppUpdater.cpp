#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/MenuBarUpdateState.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Services/Updates/FeedUpdater.h>
#include <MainApp/Views/Settings/AboutSettings.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
namespace AppRuntime = OrvoKeyboard::AppRuntime;
using OrvoKeyboard::AppUpdater;
using OrvoKeyboard::MenuBarUpdateState;
using OrvoKeyboard::UpdateCheckError;
using TestSupport::StandInReply;

namespace {

const QString feedRoute = QStringLiteral("feed.json");

// What a user's check shows, in order.
class RecordingUserDriver : public OrvoKeyboard::UpdateUserDriver {
public:
    QStringList shown;
    void showUserInitiatedUpdateCheck() override { shown.append(QStringLiteral("checking")); }
    void showUpdateFound(const QString& version) override {
        shown.append(QStringLiteral("found ") + version);
    }
    void showUpdateNotFound() override { shown.append(QStringLiteral("up to date")); }
    void showUpdaterError(const UpdateCheckError&) override { shown.append(QStringLiteral("error")); }
    void showUpdatesFromPackageManager() override { shown.append(QStringLiteral("package manager")); }
};

enum class Feed { newer, same, older, notFound, garbage, noVersion, silent };

} // namespace

Q_DECLARE_METATYPE(Feed)

// The main program's updater over a feed at the stand-in back end: when it checks, what it finds, what a
// user's check shows, and what it publishes for the helper's status menu.
class tst_AppUpdater : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::StandInBackEnd> feedServer;
    std::shared_ptr<RecordingUserDriver> driver;
    std::unique_ptr<AppUpdater> updater;
    std::shared_ptr<TestSupport::CapturingLog> log;

    QUrl feedURL() const { return QUrl(feedServer->baseUrl().toString() + QLatin1Char('/') + feedRoute); }

    void answer(Feed feed) {
        switch (feed) {
        case Feed::newer:
            feedServer->enqueue("GET", feedRoute, StandInReply::json(200, QJsonObject{{"version", "9.9.9"}}));
            return;
        case Feed::same:
            feedServer->enqueue("GET", feedRoute, StandInReply::json(200, QJsonObject{{"version", "1.0.0"}}));
            return;
        case Feed::older:
            feedServer->enqueue("GET", feedRoute, StandInReply::json(200, QJsonObject{{"version", "0.9"}}));
            return;
        case Feed::notFound:
            feedServer->enqueue("GET", feedRoute, StandInReply::empty(404));
            return;
        case Feed::garbage:
            feedServer->enqueue("GET", feedRoute, StandInReply::garbageBody(200));
            return;
        case Feed::noVersion:
            feedServer->enqueue("GET", feedRoute, StandInReply::json(200, QJsonObject{{"version", 10}}));
            return;
        case Feed::silent:
            feedServer->enqueue("GET", feedRoute, StandInReply::hold());
            return;
        }
    }

    void makeUpdater(std::optional<QUrl> feed, AppRuntime::Mode mode = AppRuntime::Mode::live) {
        AppUpdater::Collaborators collaborators;
        collaborators.feed = feed;
        collaborators.userDriver = driver;
        collaborators.transferTimeout = 300ms;
        updater = std::make_unique<AppUpdater>(mode, std::move(collaborators));
    }

    std::optional<MenuBarUpdateState> published() const {
        return MenuBarUpdateState::load(AppConfig::sharedDefaults(),
                                        qint32(QCoreApplication::applicationPid()));
    }
    QJsonObject publishedJson() const {
        return QJsonDocument::fromJson(
                   AppConfig::sharedDefaults()->data(MenuBarUpdateState::key).value_or(""))
            .object();
    }

    // Lets the turns queued so far run; a check started by them is running by then.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    // Runs the event loop until a check cycle ended and its state reached the updater.
    bool checkEnded(int requests) {
        return feedServer->waitForRequests(feedRoute, requests) && QTest::qWaitFor([this] {
                   return !updater->updater()->isChecking() && !updater->isChecking();
               }) &&
               QTest::qWaitFor([this] { return updater->canCheckForUpdates(); });
    }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.updater%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
    }

    void init() {
        feedServer = std::make_unique<TestSupport::StandInBackEnd>(QString());
        driver = std::make_shared<RecordingUserDriver>();
        AppConfig::sharedDefaults()->removeObject(MenuBarUpdateState::key);
        log = TestSupport::CapturingLog::install();
    }

    void cleanup() {
        TestSupport::CapturingLog::uninstall();
        updater.reset();
        feedServer.reset();
    }

    // One check of each kind against each feed answer, after an earlier check found 9.9.9: what is
    // available afterwards, what the user saw, and whether the failure was reported as an aborted update.
    void checks_data() {
        QTest::addColumn<bool>("user");
        QTest::addColumn<Feed>("feed");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("aborted");
        QTest::addRow("a user check finds a newer version")
            << true << Feed::newer << "9.9.9" << QStringList{"checking", "found 9.9.9"} << false;
        QTest::addRow("a user check finds this version")
            << true << Feed::same << "" << QStringList{"checking", "up to date"} << false;
        QTest::addRow("a user check finds an older version")
            << true << Feed::older << "" << QStringList{"checking", "up to date"} << false;
        QTest::addRow("a user check against a missing feed")
            << true << Feed::notFound << "9.9.9" << QStringList{"checking", "error"} << true;
        QTest::addRow("a user check against garbage")
            << true << Feed::garbage << "9.9.9" << QStringList{"checking", "error"} << true;
        QTest::addRow("a user check against a feed without version text")
            << true << Feed::noVersion << "9.9.9" << QStringList{"checking", "error"} << true;
        QTest::addRow("a user check that gets no answer")
            << true << Feed::silent << "9.9.9" << QStringList{"checking", "error"} << true;
        QTest::addRow("a probe finds a newer version")
            << false << Feed::newer << "9.9.9" << QStringList{} << false;
        QTest::addRow("a probe finds this version") << false << Feed::same << "" << QStringList{} << false;
        QTest::addRow("a probe against a missing feed keeps what was found")
            << false << Feed::notFound << "9.9.9" << QStringList{} << false;
        QTest::addRow("a probe against garbage keeps it")
            << false << Feed::garbage << "9.9.9" << QStringList{} << false;
        QTest::addRow("a probe that gets no answer keeps it")
            << false << Feed::silent << "9.9.9" << QStringList{} << false;
    }
    void checks() {
        QFETCH(bool, user);
        QFETCH(Feed, feed);
        QFETCH(QString, available);
        QFETCH(QStringList, shown);
        QFETCH(bool, aborted);
        makeUpdater(feedURL());
        // The start's one probe finds 9.9.9.
        answer(Feed::newer);
        updater->startIfNeeded();
        QVERIFY(checkEnded(1));
        QCOMPARE(updater->availableUpdate(), std::optional(QStringLiteral("9.9.9")));

        answer(feed);
        if (user)
            updater->checkForUpdates();
        else
            updater->probeForUpdates();
        QVERIFY(checkEnded(2));
        QCOMPARE(updater->availableUpdate().value_or(QString()), available);
        QCOMPARE(driver->shown, shown);
        QCOMPARE(log->countContaining(QStringLiteral("update aborted")), aborted ? 1 : 0);
        // A failing background check logs nothing above debug.
        if (!user)
            QCOMPARE(log->countContaining(QStringLiteral("Update check without an answer")),
                     feed == Feed::notFound || feed == Feed::garbage || feed == Feed::silent ? 1 : 0);
        const std::optional<MenuBarUpdateState> state = published();
        QVERIFY(state);
        QVERIFY(!state->isChecking);
        QVERIFY(state->canCheck);
        QCOMPARE(state->availableVersion.value_or(QString()), available);
        QCOMPARE(publishedJson().contains(QStringLiteral("availableVersion")), !available.isEmpty());
    }

    // The first call is a user's check: the layer is configured and started, the check runs as soon as it
    // can, and the process never makes its initial probe.
    void userCheckFirst() {
        makeUpdater(feedURL());
        answer(Feed::same);
        updater->checkForUpdates();
        QVERIFY(updater->isStarted());
        QVERIFY(updater->updater()->automaticallyChecksForUpdates());
        QCOMPARE(updater->updater()->updateCheckInterval(), AppUpdater::checkInterval);
        QVERIFY(checkEnded(1));
        QCOMPARE(driver->shown, (QStringList{"checking", "up to date"}));
        settle();
        QVERIFY(!updater->updater()->isChecking());
        QCOMPARE(feedServer->requestCount(feedRoute), 1);
        QVERIFY(log->contains(QStringLiteral("User-initiated update check")));
    }

    // Requests made while the layer cannot check make one check, once it can.
    void userChecksWaitForTheLayer() {
        makeUpdater(feedURL());
        answer(Feed::silent);
        updater->startIfNeeded();
        QVERIFY(feedServer->waitForRequests(feedRoute, 1));
        QVERIFY(QTest::qWaitFor([this] { return !updater->canCheckForUpdates(); }));
        updater->checkForUpdates();
        updater->checkForUpdates();
        answer(Feed::newer);
        QVERIFY(checkEnded(2));
        QCOMPARE(driver->shown, (QStringList{"checking", "found 9.9.9"}));
        settle();
        QVERIFY(!updater->updater()->isChecking());
        QCOMPARE(feedServer->requestCount(feedRoute), 2);
    }

    // A probe before the start does nothing; after it each call checks; the initial probe comes once.
    void probes() {
        makeUpdater(feedURL());
        updater->probeForUpdates();
        settle();
        QVERIFY(!updater->updater()->isChecking());
        answer(Feed::same);
        updater->startIfNeeded();
        QVERIFY(checkEnded(1));
        updater->startIfNeeded();
        answer(Feed::same);
        updater->probeForUpdates();
        QVERIFY(checkEnded(2));
        answer(Feed::same);
        updater->probeForUpdates();
        QVERIFY(checkEnded(3));
        settle();
        QVERIFY(!updater->updater()->isChecking());
        QCOMPARE(feedServer->requestCount(feedRoute), 3);
        QCOMPARE(log->count(QStringLiteral("Updater started")), 1);
    }

    // A layer that cannot start (a feed that is no web address) is tried again by the next user check.
    void startFailureIsRetried() {
        makeUpdater(QUrl(QStringLiteral("ftp://updates.example.org/feed.json")));
        updater->startIfNeeded();
        QVERIFY(!updater->isStarted());
        updater->checkForUpdates();
        QVERIFY(!updater->isStarted());
        QCOMPARE(log->countContaining(QStringLiteral("Failed to start updater")), 2);
        QVERIFY(!updater->canCheckForUpdates());
    }

    // Without a feed the layer starts but never checks, never can, and logs nothing above info; a user's
    // check is answered at once: updates come from the package manager. A preview still answers nothing.
    void withoutAFeed() {
        makeUpdater(std::nullopt);
        QVERIFY(updater->updatesComeFromPackageManager());
        updater->checkForUpdates();
        QCOMPARE(driver->shown, QStringList{QStringLiteral("package manager")});
        updater->startIfNeeded();
        updater->checkForUpdates();
        updater->probeForUpdates();
        settle();
        QCOMPARE(driver->shown,
                 (QStringList{QStringLiteral("package manager"), QStringLiteral("package manager")}));
        QVERIFY(updater->isStarted());
        QVERIFY(!updater->updater()->isChecking());
        QVERIFY(!updater->canCheckForUpdates());
        QCOMPARE(feedServer->requests().size(), 0);
        const std::optional<MenuBarUpdateState> state = published();
        QVERIFY(state);
        QVERIFY(!state->canCheck);
        QCOMPARE(log->countContaining(QStringLiteral("⚠️")) + log->countContaining(QStringLiteral("❌")), 0);
        makeUpdater(std::nullopt, AppRuntime::Mode::preview);
        QVERIFY(!updater->updatesComeFromPackageManager());
    }

    // The settings' Check Now button is there to press without a feed, and pressing it answers at once.
    void theSettingsCheckAnswersWithoutAFeed() {
        makeUpdater(std::nullopt);
        OrvoKeyboard::AboutSettings about({updater.get(), {}, {}});
        QVERIFY(about.canCheckForUpdates());
        about.checkForUpdates();
        QCOMPARE(driver->shown, QStringList{QStringLiteral("package manager")});
        makeUpdater(feedURL());
        OrvoKeyboard::AboutSettings withFeed({updater.get(), {}, {}});
        QVERIFY(!withFeed.canCheckForUpdates());
    }

    // Assigning the can-check value it already has rewrites the record without telling the views.
    void sameValueRepublishesQuietly() {
        makeUpdater(feedURL());
        QSignalSpy changes(updater.get(), &AppUpdater::canCheckForUpdatesChanged);
        QVERIFY(QTest::qWaitFor([this] { return published().has_value(); }));
        AppConfig::sharedDefaults()->removeObject(MenuBarUpdateState::key);
        // The layer reports false again when it is told the interval.
        Q_EMIT updater->updater()->canCheckForUpdatesChanged(false);
        QVERIFY(QTest::qWaitFor([this] { return published().has_value(); }));
        QCOMPARE(changes.count(), 0);
    }

    // A preview's updater does nothing and publishes nothing.
    void previewDoesNothing() {
        makeUpdater(feedURL(), AppRuntime::Mode::preview);
        updater->startIfNeeded();
        updater->checkForUpdates();
        updater->probeForUpdates();
        settle();
        QVERIFY(!updater->updater());
        QVERIFY(!updater->canCheckForUpdates());
        QCOMPARE(feedServer->requests().size(), 0);
        QVERIFY(!AppConfig::sharedDefaults()->contains(MenuBarUpdateState::key));
    }
};

ORVO_TEST_MAIN(tst_AppUpdater)
#include "tst_AppUpdater.moc"
