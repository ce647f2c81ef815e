#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

#include <MainApp/Services/MainAppCommandHandler.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::LocalNotificationCenter;
using OrvoKeyboard::MainAppCommandHandler;
using OrvoKeyboard::MainAppLaunchCommand;
using Destination = MainAppLaunchCommand::SidebarDestination;

namespace {

const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(10, 0), Qt::UTC);

} // namespace

Q_DECLARE_METATYPE(std::optional<Destination>)

// The helper's requests for a page or an update check, live and left pending: what each does to the main
// window, the page kept for the scene, the update check and the pending record.
class tst_MainAppCommands : public QObject {
    Q_OBJECT

    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    LocalNotificationCenter center;
    std::unique_ptr<MainAppCommandHandler> handler;
    int windowShows = 0;
    int sceneNotices = 0;

    void storePending(const QString& command, const QDateTime& createdAt) {
        MainAppLaunchCommand record{QUuid::createUuid(), MainAppLaunchCommand::Command::showMainWindow,
                                    QStringLiteral("status_menu"), createdAt};
        QJsonObject json = record.toJson();
        json.insert(QStringLiteral("command"), command);
        defaults->set(QJsonDocument(json).toJson(QJsonDocument::Compact), MainAppLaunchCommand::pendingKey);
    }

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.commands%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
        defaults = AppConfig::sharedDefaults();
        center.observe(MainAppCommandHandler::showLinuxSidebarDestination, this,
                       [this](const auto&) { ++sceneNotices; });
    }

    void init() {
        handler = std::make_unique<MainAppCommandHandler>(
            defaults,
            [this] {
                ++windowShows;
                return true;
            },
            center);
        windowShows = 0;
        sceneNotices = 0;
        defaults->removeObject(MainAppLaunchCommand::pendingKey);
    }

    // A live command: its effect, and whether it removes the pending record (which may hold another
    // command). Page commands are carried out on the next turn.
    void liveCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<Destination>>("destination");
        QTest::addColumn<bool>("updateCheck");
        QTest::addColumn<int>("shows");
        QTest::addColumn<int>("notices");
        QTest::addColumn<bool>("removesPending");
        QTest::addRow("showDashboard")
            << "showDashboard" << std::optional(Destination::dashboard) << false << 1 << 1 << true;
        QTest::addRow("showAccount opens the account page")
            << "showAccount" << std::optional(Destination::account) << false << 1 << 1 << true;
        QTest::addRow("showHistory") << "showHistory" << std::optional(Destination::history) << false << 1
                                     << 1 << true;
        QTest::addRow("showDictionary")
            << "showDictionary" << std::optional(Destination::dictionary) << false << 1 << 1 << true;
        QTest::addRow("showSettings")
            << "showSettings" << std::optional(Destination::settings) << false << 1 << 1 << true;
        QTest::addRow("showMainWindow keeps the page")
            << "showMainWindow" << std::optional<Destination>() << false << 1 << 0 << true;
        QTest::addRow("checkForUpdates")
            << "checkForUpdates" << std::optional<Destination>() << true << 1 << 1 << true;
        QTest::addRow("an unknown command changes nothing")
            << "showPopover" << std::optional<Destination>() << false << 0 << 0 << false;
        QTest::addRow("letter case counts")
            << "ShowHistory" << std::optional<Destination>() << false << 0 << 0 << false;
    }
    void liveCommands() {
        QFETCH(QString, command);
        QFETCH(std::optional<Destination>, destination);
        QFETCH(bool, updateCheck);
        QFETCH(int, shows);
        QFETCH(int, notices);
        QFETCH(bool, removesPending);
        storePending(QStringLiteral("showSettings"), now);
        handler->applyLiveCommand(command);
        QVERIFY(QTest::qWaitFor([&] { return windowShows >= shows && sceneNotices >= notices; }));
        QCoreApplication::processEvents();
        QCOMPARE(handler->pendingSidebarDestination(), destination);
        QCOMPARE(handler->pendingUpdateCheck(), updateCheck);
        QCOMPARE(windowShows, shows);
        QCOMPARE(sceneNotices, notices);
        QCOMPARE(!defaults->contains(MainAppLaunchCommand::pendingKey), removesPending);
        // The scene takes what it was given once.
        QCOMPARE(handler->takePendingSidebarDestination(), destination);
        QCOMPARE(handler->takePendingSidebarDestination(), std::nullopt);
        QCOMPARE(handler->takePendingUpdateCheck(), updateCheck);
        QVERIFY(!handler->takePendingUpdateCheck());
    }

    // The helper repeats a live command: each repetition is applied again, to the same effect.
    void repeatedCommandsApplyAgain() {
        handler->applyLiveCommand(QStringLiteral("showMainWindow"));
        handler->applyLiveCommand(QStringLiteral("showMainWindow"));
        QCOMPARE(windowShows, 2);
    }

    // The pending record at launch: applied when at most 30 s old (also from the future), dropped when
    // older; one that names no command or does not decode stays where it is.
    void pendingCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<std::optional<Destination>>("destination");
        QTest::addColumn<bool>("updateCheck");
        QTest::addColumn<int>("shows");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("logged");
        const QString consumed = QStringLiteral("Consuming pending Main App command");
        QTest::addRow("showAccount keeps the account page")
            << "showAccount" << qint64(1000) << std::optional(Destination::account) << false << 1 << true
            << consumed;
        QTest::addRow("showHistory") << "showHistory" << qint64(1000) << std::optional(Destination::history)
                                     << false << 1 << true << consumed;
        QTest::addRow("showDashboard")
            << "showDashboard" << qint64(1000) << std::optional(Destination::dashboard) << false << 1 << true
            << consumed;
        QTest::addRow("showDictionary")
            << "showDictionary" << qint64(1000) << std::optional(Destination::dictionary) << false << 1
            << true << consumed;
        QTest::addRow("showSettings")
            << "showSettings" << qint64(1000) << std::optional(Destination::settings) << false << 1 << true
            << consumed;
        QTest::addRow("showMainWindow shows the window and no page")
            << "showMainWindow" << qint64(1000) << std::optional<Destination>() << false << 1 << true
            << consumed;
        QTest::addRow("checkForUpdates") << "checkForUpdates" << qint64(1000) << std::optional<Destination>()
                                         << true << 1 << true << consumed;
        QTest::addRow("30 s old is still applied")
            << "showHistory" << qint64(30'000) << std::optional(Destination::history) << false << 1 << true
            << consumed;
        QTest::addRow("30.001 s old is dropped and removed")
            << "showHistory" << qint64(30'001) << std::optional<Destination>() << false << 0 << true
            << QStringLiteral("Dropping stale pending Main App command");
        QTest::addRow("a record from the future is applied with age 0")
            << "showHistory" << qint64(-60'000) << std::optional(Destination::history) << false << 1 << true
            << QStringLiteral("age_ms=0 reason=launch");
        QTest::addRow("an unknown command stays")
            << "showPopover" << qint64(1000) << std::optional<Destination>() << false << 0 << false
            << QString();
        QTest::addRow("an undecodable record stays")
            << "" << qint64(0) << std::optional<Destination>() << false << 0 << false << QString();
    }
    void pendingCommands() {
        QFETCH(QString, command);
        QFETCH(qint64, ageMs);
        QFETCH(std::optional<Destination>, destination);
        QFETCH(bool, updateCheck);
        QFETCH(int, shows);
        QFETCH(bool, removed);
        QFETCH(QString, logged);
        const auto log = TestSupport::CapturingLog::install();
        if (command.isEmpty())
            defaults->set(QByteArray("{\"id\":"), MainAppLaunchCommand::pendingKey);
        else
            storePending(command, now.addMSecs(-ageMs));
        handler->consumePendingMainAppLaunchCommand(QStringLiteral("launch"), now);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(handler->pendingSidebarDestination(), destination);
        QCOMPARE(handler->pendingUpdateCheck(), updateCheck);
        QCOMPARE(windowShows, shows);
        QCOMPARE(sceneNotices, destination || updateCheck ? 1 : 0);
        QCOMPARE(!defaults->contains(MainAppLaunchCommand::pendingKey), removed);
        if (!logged.isEmpty())
            QVERIFY2(log->countContaining(logged) == 1, qPrintable(logged));
    }

    void nothingPendingDoesNothing() {
        handler->consumePendingMainAppLaunchCommand(QStringLiteral("launch"), now);
        QCOMPARE(windowShows, 0);
        QCOMPARE(handler->pendingSidebarDestination(), std::nullopt);
    }
};

ORVO_TEST_MAIN(tst_MainAppCommands)
#include "tst_MainAppCommands.moc"
