#include "SessionFixture.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::MainAppLaunchCommand;

namespace {

// The main program's stand-in, once it owns its bus name (another test program may hold it for a while).
std::unique_ptr<QProcess> startMainApp() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(ORVO_HELPER_MAIN_APP_STAND_IN), {});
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

} // namespace

class tst_MenuBarAppStateMainApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        CommonSettings::UserDefaults::suite(AppConfig::appGroupId())
            ->removeObject(AppConfig::showInDockPreferenceKey);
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
        session->postMainAppLaunchCommand(command, QStringLiteral("retry-0.50s"));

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

        session->quitOrvo();

        QCOMPARE(helperQuits, 1);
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
        session->quitOrvo();
        QCOMPARE(helperQuits, 1);
    }
};

ORVO_TEST_MAIN(tst_MenuBarAppStateMainApp)
#include "tst_MenuBarAppStateMainApp.moc"
