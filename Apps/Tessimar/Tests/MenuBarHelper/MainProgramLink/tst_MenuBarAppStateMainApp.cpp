#include "SessionFixture.h"

#include <CommonKit/BundleInfo.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/HelperQuitRequest.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <MainProgramLink/MainAppLink.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::MainAppLaunchCommand;

namespace {

// The main program's stand-in, once it owns this program's main bus name (the stand-in of an earlier
// test may still be releasing it).
std::unique_ptr<QProcess> startMainApp() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(ORVO_HELPER_MAIN_APP_STAND_IN), {AppConfig::mainAppBundleId()});
        if (!process->waitForStarted(10000))
            return nullptr;
        QString output;
        while (!output.contains(QLatin1Char('\n')) && process->waitForReadyRead(10000))
            output += QString::fromUtf8(process->readAllStandardOutput());
        if (output.startsWith(QLatin1String("ready")))
            return process;
        process->kill();
        process->waitForFinished();
        QTest::qWait(500);
    }
    return nullptr;
}

MainAppLaunchCommand launchCommand(MainAppLaunchCommand::Command command, const QString& source,
                                   const QDateTime& createdAt) {
    MainAppLaunchCommand launch;
    launch.id = QUuid::createUuid();
    launch.command = command;
    launch.source = source;
    launch.createdAt = createdAt;
    return launch;
}

QStringList durations(const std::vector<ScriptedSleeps::Request>& requests) {
    QStringList texts;
    for (const ScriptedSleeps::Request& request : requests)
        texts.append(QString::number(request.duration.count()));
    return texts;
}

// The launches the stub main program noted.
QString stubLaunches() {
    return QDir::temp().filePath(QStringLiteral("stub-main-app.launched"));
}

qsizetype linesIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count('\n');
}

} // namespace

Q_DECLARE_METATYPE(OrvoKeyboard::MainAppLaunchCommand::Command)

class tst_MenuBarAppStateMainApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Bus names of this program's own: the real ones belong to the tests that start the helper.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.mainapp%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
    }

    void cleanup() {
        CommonSettings::UserDefaults::suite(AppConfig::appGroupId())
            ->removeObject(AppConfig::showInDockPreferenceKey);
        CommonSettings::UserDefaults::suite(AppConfig::appGroupId())
            ->removeObject(MainAppLaunchCommand::pendingKey);
        qunsetenv(MainAppLink::mainAppExecutableVariable);
        TestSupport::CapturingLog::uninstall();
        drainEvents();
    }

    void dockPreferenceReadsTheSharedSuite_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("shows");
        QTest::newRow("never written") << QVariant() << true;
        QTest::newRow("hidden") << QVariant(false) << false;
        QTest::newRow("shown") << QVariant(true) << true;
    }
    void dockPreferenceReadsTheSharedSuite() {
        QFETCH(QVariant, stored);
        CommonSettings::UserDefaults::suite(AppConfig::appGroupId())
            ->set(stored, AppConfig::showInDockPreferenceKey);
        const auto session = makeSession();
        session->setShowsMainAppInDock(!stored.isValid() || !stored.toBool());
        session->refreshMainAppDockPreference();
        QTEST(session->showsMainAppInDock(), "shows");
    }

    void launchCommandReachesTheMainProgram() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        const auto main =
            claimChannel(InterProcessChannel::Role::mainApplication, QStringLiteral("launch-main"));
        QVERIFY(main);
        QSignalSpy received(main.get(), &InterProcessChannel::received);
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.channel =
            claimChannel(InterProcessChannel::Role::helperApplication, QStringLiteral("launch-helper"));
        QVERIFY(collaborators.channel);
        const auto session = makeSession(std::move(collaborators));
        const auto log = TestSupport::CapturingLog::install();

        MainAppLaunchCommand command;
        command.id = QUuid::fromString(QStringLiteral("6f1c2a9e-0b1d-4c55-9d8e-2f4b7a1c3d5e"));
        command.command = MainAppLaunchCommand::Command::showHistory;
        command.createdAt = QDateTime::currentDateTimeUtc();
        session->mainAppLink().postMainAppLaunchCommand(command, QStringLiteral("retry-0.50s"));

        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().at(0).toString(), AppConfig::commandNotification());
        QCOMPARE(received.first().at(2).toMap(), command.userInfo());
        QVERIFY(log->contains(
            QStringLiteral("Posting Main App command: request_id=6f1c2a9e-0b1d-4c55-9d8e-2f4b7a1c3d5e "
                           "command=showHistory source=nil attempt=retry-0.50s")));
    }

    void quitEndsTheMainProgramThenTheHelper() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        const auto mainApp = startMainApp();
        QVERIFY(mainApp);
        int helperQuits = 0;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.quitHelper = [&] { ++helperQuits; };
        collaborators.bus = QDBusConnection::sessionBus();
        const auto session = makeSession(std::move(collaborators));

        session->mainAppLink().quitOrvo();

        QCOMPARE(helperQuits, 1);
        // The mark that tells the main program this helper's end was the user's quit.
        AppConfig::sharedDefaults()->synchronize();
        QCOMPARE(AppConfig::sharedDefaults()->integer(OrvoKeyboard::HelperQuitRequest::key),
                 QCoreApplication::applicationPid());
        QVERIFY(mainApp->waitForFinished(10000));
        QCOMPARE(mainApp->exitStatus(), QProcess::NormalExit);
        QVERIFY(QString::fromUtf8(mainApp->readAllStandardOutput()).contains(QLatin1String("terminated")));
    }

    // No main program can be reached: only the helper quits.
    void quitWithoutAMainProgramQuitsOnlyTheHelper() {
        int helperQuits = 0;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.quitHelper = [&] { ++helperQuits; };
        const auto session = makeSession(std::move(collaborators));
        session->mainAppLink().quitOrvo();
        QCOMPARE(helperQuits, 1);
    }
    // A running main program (the owner of its bus name) gets the command at once; only the popover's
    // dashboard and account requests are posted again, twice.
    void openingARunningMainApp_data() {
        QTest::addColumn<MainAppLaunchCommand::Command>("command");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("delays");
        QTest::newRow("settings from the popover")
            << MainAppLaunchCommand::Command::showSettings << "menu_bar" << QStringList{};
        QTest::newRow("dashboard from the popover")
            << MainAppLaunchCommand::Command::showDashboard << "menu_bar" << QStringList{"250", "750"};
        QTest::newRow("dashboard from the status menu")
            << MainAppLaunchCommand::Command::showDashboard << "status_menu" << QStringList{};
    }
    void openingARunningMainApp() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QFETCH(MainAppLaunchCommand::Command, command);
        QFETCH(QString, source);
        QFETCH(QStringList, delays);
        const auto mainApp = startMainApp();
        QVERIFY(mainApp);
        ScriptedSleeps sleeps;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.channel =
            claimChannel(InterProcessChannel::Role::helperApplication, QStringLiteral("open-helper"));
        QVERIFY(collaborators.channel);
        collaborators.bus = QDBusConnection::sessionBus();
        collaborators.sleep = sleeps.sleep();
        const auto session = makeSession(std::move(collaborators));
        const auto log = TestSupport::CapturingLog::install();
        QString heard;
        const auto commandsHeard = [&] {
            heard += QString::fromUtf8(mainApp->readAllStandardOutput());
            return heard.count(QStringLiteral("received ") + AppConfig::commandNotification());
        };

        const MainAppLaunchCommand launch = launchCommand(command, source, QDateTime::currentDateTimeUtc());
        session->mainAppLink().openMainApp(launch);

        QCOMPARE(MainAppLaunchCommand::load(CommonSettings::UserDefaults::suite(AppConfig::appGroupId())),
                 std::optional(launch));
        QTRY_COMPARE(commandsHeard(), 1);
        QVERIFY(log->countContaining(QStringLiteral("attempt=running-immediate")) == 1);
        QTRY_COMPARE(durations(sleeps.requests()), delays);
        for (std::size_t i = 0; i < sleeps.requests().size(); ++i)
            sleeps.wake(i);
        QTRY_COMPARE(commandsHeard(), 1 + delays.size());
        QCOMPARE(log->countContaining(QStringLiteral("attempt=retry-0.25s")), delays.isEmpty() ? 0 : 1);
        QCOMPARE(log->countContaining(QStringLiteral("attempt=retry-0.75s")), delays.isEmpty() ? 0 : 1);
        QCOMPARE(log->countContaining(QStringLiteral("Main App already running for command")),
                 delays.isEmpty() ? 0 : 1);
        QCOMPARE(linesIn(stubLaunches()), 0);
        mainApp->terminate();
        QVERIFY(mainApp->waitForFinished(10000));
    }

    // Without a running main program the installed one (a stub) is launched; a page request ends there,
    // any other is posted on completion and re-posted four times, each unless older than 30 s by then.
    void launchingTheMainApp_data() {
        QTest::addColumn<MainAppLaunchCommand::Command>("command");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("ageBeforeRetries");
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<int>("skipped");
        const QStringList all{"launch-completion", "retry-0.25s", "retry-0.75s", "retry-1.50s",
                              "retry-3.00s"};
        QTest::newRow("account from the popover")
            << MainAppLaunchCommand::Command::showAccount << "menu_bar" << 0 << all << 0;
        QTest::newRow("page request")
            << MainAppLaunchCommand::Command::showHistory << "menu_bar" << 0 << QStringList{} << 0;
        QTest::newRow("status menu counts as a page request")
            << MainAppLaunchCommand::Command::showDashboard << "status_menu" << 0 << QStringList{} << 0;
        QTest::newRow("exactly 30 s old")
            << MainAppLaunchCommand::Command::showAccount << "menu_bar" << 30 << all << 0;
        QTest::newRow("older than 30 s") << MainAppLaunchCommand::Command::showDashboard << "menu_bar" << 31
                                         << QStringList{"launch-completion"} << 4;
    }
    void launchingTheMainApp() {
        QFETCH(MainAppLaunchCommand::Command, command);
        QFETCH(QString, source);
        QFETCH(int, ageBeforeRetries);
        QFETCH(QStringList, attempts);
        QFETCH(int, skipped);
        QFile::remove(stubLaunches());
        qputenv(MainAppLink::mainAppExecutableVariable, ORVO_HELPER_STUB_MAIN_APP);
        const QDateTime createdAt = QDateTime::currentDateTimeUtc();
        auto now = std::make_shared<QDateTime>(createdAt);
        ScriptedSleeps sleeps;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.sleep = sleeps.sleep();
        collaborators.now = [now] { return *now; };
        const auto session = makeSession(std::move(collaborators));
        session->overlayPresenter().setOverlay(OverlayPresentation{
            .container = ContainerPhase::idle, .toast = ToastContent{ToastContent::Success{true}}});
        const auto log = TestSupport::CapturingLog::install();

        session->mainAppLink().openMainApp(launchCommand(command, source, createdAt));
        // The overlay leaves first.
        QCOMPARE(session->overlayPresenter().overlay().container, ContainerPhase::hidden);
        QVERIFY(!session->overlayPresenter().overlay().toast);

        QTRY_COMPARE(linesIn(stubLaunches()), 1);
        QVERIFY(log->countContaining(QStringLiteral("Launching Main App for command")) == 1);
        QTRY_COMPARE(sleeps.requests().size(), std::size_t(attempts.isEmpty() ? 0 : 4));
        *now = createdAt.addSecs(ageBeforeRetries);
        for (std::size_t i = 0; i < sleeps.requests().size(); ++i)
            sleeps.wake(i);
        QTRY_COMPARE(log->countContaining(QStringLiteral("Posting Main App command")) +
                         log->countContaining(QStringLiteral("Skipping stale Main App command retry")),
                     attempts.size() + skipped);
        for (const QString& attempt : attempts)
            QCOMPARE(log->countContaining(QStringLiteral("attempt=") + attempt), 1);
        QCOMPARE(log->countContaining(QStringLiteral("Skipping stale Main App command retry")), skipped);
    }

    // Nothing to launch: an error line, no post, and the stored command stays for a later start.
    void aMissingMainAppPostsNothing() {
        ScriptedSleeps sleeps;
        MenuBarAppState::Collaborators collaborators = sessionCollaborators();
        collaborators.sleep = sleeps.sleep();
        const auto session = makeSession(std::move(collaborators));
        const auto log = TestSupport::CapturingLog::install();
        const MainAppLaunchCommand launch =
            launchCommand(MainAppLaunchCommand::Command::showAccount, QStringLiteral("menu_bar"),
                          QDateTime::currentDateTimeUtc());
        session->mainAppLink().openMainApp(launch);
        drainEvents();
        QVERIFY(log->countContaining(QStringLiteral("Main App not found for command: request_id=")) == 1);
        QCOMPARE(log->countContaining(QStringLiteral("Posting Main App command")), 0);
        QVERIFY(sleeps.requests().empty());
        QCOMPARE(MainAppLaunchCommand::load(CommonSettings::UserDefaults::suite(AppConfig::appGroupId())),
                 std::optional(launch));
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppStateMainApp)
#include "tst_MenuBarAppStateMainApp.moc"
