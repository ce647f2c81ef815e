#include "StoreTestSupport.h"

#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <set>

using namespace OrvoKeyboard;

namespace {

const QString identity = QStringLiteral("runninghelpers");

std::set<pid_t> pids(const std::vector<std::shared_ptr<ProcessHandle>>& processes) {
    std::set<pid_t> found;
    for (const auto& process : processes)
        found.insert(process->pid());
    return found;
}

} // namespace

// The helper processes the main program stops and counts: found by the executable they run (also once
// the file was replaced) on this session's bus and by the helper's bus name, never this process; terminated
// through SIGTERM, forced through SIGKILL, ended once their pidfd says so.
class tst_RunningHelperProcesses : public QObject {
    Q_OBJECT

    QString folder;
    QString helperPath;
    QString otherPath;
    std::vector<std::unique_ptr<QProcess>> started;

    // A program that waits a long time, started from `path` in `environment`; SIGTERM ignored when asked.
    QProcess* start(const QString& path, bool ignoresTerminate = false,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        if (ignoresTerminate)
            process->start(QStringLiteral("/bin/bash"),
                           {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec \"$0\" 600"), path});
        else
            process->start(path, {QStringLiteral("600")});
        if (!process->waitForStarted())
            return nullptr;
        // bash replaced itself by the program once /proc names it.
        const pid_t pid = pid_t(process->processId());
        if (!QTest::qWaitFor([&] { return RunningHelperProcesses::executableOf(pid) == path; }, 5000))
            return nullptr;
        started.push_back(std::move(process));
        return started.back().get();
    }

    RunningHelperProcesses byExecutable() const {
        return RunningHelperProcesses(
            {helperPath,
             QStringLiteral("org.orvokeyboard.tests.nobody%1").arg(QCoreApplication::applicationPid())});
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        StoreTestSupport::useTestIdentity(identity);
        folder = TestSupport::scratchPath(QStringLiteral("helpers"));
        QDir().mkpath(folder + QStringLiteral("/other"));
        helperPath = folder + QStringLiteral("/OrvoKeyboardHelper");
        otherPath = folder + QStringLiteral("/other/OrvoKeyboardHelper");
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), helperPath));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), otherPath));
    }

    void cleanup() {
        for (auto& process : started) {
            process->kill();
            process->waitForFinished();
        }
        started.clear();
    }

    void findsTheProcessesOfTheExecutableOnly() {
        QProcess* helper = start(helperPath);
        QVERIFY(helper);
        QVERIFY(start(otherPath));
        const auto found = byExecutable().list();
        QCOMPARE(pids(found), std::set<pid_t>{pid_t(helper->processId())});
        QVERIFY(!found.front()->hasExited());
    }

    // A helper is this session's when it talks on this process's session bus, however its environment
    // names that bus.
    void findsTheHelpersOfThisSessionOnly_data() {
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<bool>("listed");
        const QString ours = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QStringList withoutGuid = ours.split(QLatin1Char(','));
        withoutGuid.removeIf([](const QString& part) { return part.startsWith(QLatin1String("guid=")); });
        QTest::addRow("a helper on this session's bus") << std::optional(ours) << true;
        QTest::addRow("a helper naming this bus with another guid")
            << std::optional(withoutGuid.join(QLatin1Char(',')) +
                             QStringLiteral(",guid=0123456789abcdef0123456789abcdef"))
            << true;
        QTest::addRow("a helper on another session's bus")
            << std::optional(QStringLiteral("unix:path=/nonexistent/other-session/bus")) << false;
        QTest::addRow("a helper on the bus of another runtime folder") << std::optional<QString>() << false;
    }
    void findsTheHelpersOfThisSessionOnly() {
        QFETCH(std::optional<QString>, address);
        QFETCH(bool, listed);
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (address) {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
        } else {
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        }
        QProcess* helper = start(helperPath, false, environment);
        QVERIFY(helper);
        QCOMPARE(pids(byExecutable().list()),
                 listed ? std::set<pid_t>{pid_t(helper->processId())} : std::set<pid_t>{});
    }

    void findsAHelperWhoseFileWasReplaced() {
        QProcess* helper = start(helperPath);
        QVERIFY(helper);
        QVERIFY(QFile::remove(helperPath));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), helperPath));
        QCOMPARE(pids(byExecutable().list()), std::set<pid_t>{pid_t(helper->processId())});
    }

    void findsTheOwnerOfTheBusName() {
        QProcess owner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVO_CHILD_IDENTITY"), identity);
        owner.setProcessEnvironment(environment);
        owner.start(QStringLiteral(ORVO_STORE_TEST_CHILD), {QStringLiteral("helper")});
        QVERIFY(owner.waitForReadyRead(60000));
        QCOMPARE(owner.readLine().trimmed(), QByteArray("ready"));
        const RunningHelperProcesses helpers(
            {std::nullopt, InterProcessChannel::busName(InterProcessChannel::Role::helperApplication)});
        QCOMPARE(pids(helpers.list()), std::set<pid_t>{pid_t(owner.processId())});
        owner.kill();
        owner.waitForFinished();
        QVERIFY(QTest::qWaitFor([&] { return helpers.list().empty(); }, 10000));
    }

    void neverListsThisProcess() {
        InterProcessChannel channel(InterProcessChannel::Role::helperApplication);
        QVERIFY(channel.isRegistered());
        const RunningHelperProcesses helpers(
            {QCoreApplication::applicationFilePath(),
             InterProcessChannel::busName(InterProcessChannel::Role::helperApplication)});
        QVERIFY(helpers.list().empty());
    }

    // SIGTERM ends a helper that takes its quit path; one that ignores it is forced, and the pidfd tells.
    void stopsPolitelyThenByForce_data() {
        QTest::addColumn<bool>("ignoresTerminate");
        QTest::addColumn<int>("signal");
        QTest::addRow("a helper that quits when asked") << false << int(SIGTERM);
        QTest::addRow("a helper that ignores the request") << true << int(SIGKILL);
    }
    void stopsPolitelyThenByForce() {
        QFETCH(bool, ignoresTerminate);
        QFETCH(int, signal);
        QProcess* helper = start(helperPath, ignoresTerminate);
        QVERIFY(helper);
        QVERIFY(LinuxDatabaseUpgradeCoordinator::stopHelpers(byExecutable()));
        QVERIFY(helper->waitForFinished(5000));
        QCOMPARE(helper->exitStatus(), QProcess::CrashExit);
        QCOMPARE(helper->exitCode(), signal);
        QVERIFY(byExecutable().list().empty());
    }
};

ORVO_TEST_MAIN(tst_RunningHelperProcesses)
#include "tst_RunningHelperProcesses.moc"
