#include "VirtualClock.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/HelperQuitRequest.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QProcess>
#include <QTest>

#include <MainApp/Services/HelperLauncher.h>
#include <MainApp/Services/MainAppTerminationCoordinator.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using OrvoKeyboard::HelperLauncher;
using OrvoKeyboard::MainAppTerminationCoordinator;
using OrvoKeyboard::ProcessHandle;

namespace {

constexpr int limit = 30'000;

// A helper executable of a few shell lines, launched as the launcher launches the real one; it leaves a
// file beside itself, named with its pid, once it is ready for the signal that ends it.
const QByteArray sleeps = "#!/bin/sh\n: > \"$0.$$.ready\"\nexec sleep 600\n";
QByteArray endsOnSigtermWith(int status) {
    // Short sleeps: the shell takes the signal between them, and one it leaves behind when killed ends
    // by itself.
    return "#!/bin/sh\ntrap 'exit " + QByteArray::number(status) +
           "' TERM\n: > \"$0.$$.ready\"\nwhile :; do sleep 0.1; done\n";
}

} // namespace

// The launcher with its default start, over helper executables that are small scripts, and helpers it did
// not launch that it finds running (a copy of sleep under a helper's name of the test's own): how a helper
// ends decides whether it launches another at once, at most three times a minute (a clock of the test's),
// and whether it looks for an output to give back (a journal check that the test counts and that always
// finds nothing). None of these helpers watches the outputs (none owns the output-recovery bus name).
class tst_HelperLauncher : public QObject {
    Q_OBJECT

    QString helperPath;
    // What the launcher finds running as a helper: launched scripts run as their shell and are not found.
    QString runningHelperPath;
    VirtualClock clock;
    std::unique_ptr<MainAppTerminationCoordinator> termination;
    std::unique_ptr<HelperLauncher> launcher;
    QList<qint64> launched;
    int recoveryChecks = 0;

    void writeHelper(const QByteArray& script) {
        QFile file(helperPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void makeLauncher() {
        termination = std::make_unique<MainAppTerminationCoordinator>();
        HelperLauncher::Collaborators collaborators;
        collaborators.locate = [this] {
            return std::optional<OrvoKeyboard::HelperExecutable::Location>(
                {helperPath, QStringLiteral("Test")});
        };
        // A script runs as its shell: the launch never finds one it launched running.
        collaborators.helpers = OrvoKeyboard::RunningHelperProcesses(
            {runningHelperPath,
             QStringLiteral("org.orvokeyboard.tests.launcher%1").arg(QCoreApplication::applicationPid())});
        collaborators.now = [this] { return clock.nanoseconds(); };
        collaborators.recovery.journalHoldsNothing = [this] {
            ++recoveryChecks;
            return true;
        };
        launcher = std::make_unique<HelperLauncher>(*termination, std::move(collaborators));
        launcher->startWatching();
        // No helper watches the outputs: the start looked for one to give back. Counted from here on.
        QCOMPARE(recoveryChecks, 1);
        recoveryChecks = 0;
        // Each launch shows as a new process that the presence holds.
        connect(&launcher->presence(), &OrvoKeyboard::HelperPresence::changed, this, [this] {
            if (!launcher->presence().helperRuns())
                return;
            const auto running = newestChild();
            if (running && !launched.contains(*running))
                launched.append(*running);
        });
    }

    // The newest child of this process that the launcher launched (not one the test started as a helper
    // that runs already).
    std::optional<qint64> newestChild() const {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(::getpid()));
        if (!children.open(QIODevice::ReadOnly))
            return std::nullopt;
        QList<QByteArray> pids = children.readAll().trimmed().split(' ');
        std::reverse(pids.begin(), pids.end());
        for (const QByteArray& pid : pids)
            if (!pid.isEmpty() &&
                OrvoKeyboard::RunningHelperProcesses::executableOf(pid_t(pid.toInt())) != runningHelperPath)
                return pid.toLongLong();
        return std::nullopt;
    }

    // A helper that runs before the launcher starts, as one started by hand or by the program a new main
    // program replaces; ready once the launcher would find it.
    std::unique_ptr<QProcess> startRunningHelper() {
        auto running = std::make_unique<QProcess>();
        running->start(runningHelperPath, {QStringLiteral("600")});
        if (!running->waitForStarted(limit))
            return nullptr;
        const OrvoKeyboard::RunningHelperProcesses found(
            {runningHelperPath, QStringLiteral("org.orvokeyboard.tests.unused")});
        if (!QTest::qWaitFor([&] { return found.list().size() == 1; }, limit))
            return nullptr;
        return running;
    }

    // Launches the first helper and waits until it runs and its launch has completed (a quit that begins
    // before ends the new helper).
    qint64 launchFirst() {
        launcher->launchMenuBarHelper();
        if (!QTest::qWaitFor([&] { return !launched.isEmpty() && !termination->hasPendingHelperLaunches(); },
                             limit))
            return 0;
        return launched.last();
    }

    // Ends the helper with `signalNumber` once it is ready, and waits until the launcher has handled its
    // end.
    bool end(qint64 helper, int signalNumber) {
        if (!QTest::qWaitFor(
                [&] { return QFile::remove(helperPath + QStringLiteral(".%1.ready").arg(helper)); }, limit))
            return false;
        const std::optional<ProcessHandle> held = ProcessHandle::open(pid_t(helper));
        if (!held || !held->signal(signalNumber) || !held->waitForExit(std::chrono::milliseconds(limit)))
            return false;
        // Handled as the launcher's watch reaps it: a restart follows at once.
        return QTest::qWaitFor([&] { return newestChild() != helper; }, limit);
    }

private Q_SLOTS:
    void initTestCase() {
        helperPath =
            TestSupport::scratchPath(QStringLiteral("helper")) + QStringLiteral("/OrvoKeyboardHelper");
        runningHelperPath = TestSupport::scratchPath(QStringLiteral("helper")) +
                            QStringLiteral("/OrvoKeyboardHelper-running-tst_HelperLauncher");
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), runningHelperPath));
        QVERIFY(QFile::setPermissions(runningHelperPath, QFile::ReadOwner | QFile::ExeOwner));
    }

    void init() {
        launched.clear();
        recoveryChecks = 0;
        clock = VirtualClock();
        OrvoKeyboard::HelperQuitRequest::discard(OrvoKeyboard::AppConfig::sharedDefaults());
    }

    void cleanup() {
        if (launcher && !launched.isEmpty())
            if (const std::optional<ProcessHandle> held = ProcessHandle::open(pid_t(launched.last()))) {
                termination->requestTermination([]() -> QCoro::Task<bool> { co_return true; }, [](bool) {});
                held->signal(SIGKILL);
                // Reaped by the launcher's watch.
                QVERIFY(QTest::qWaitFor([&] { return newestChild() != launched.last(); }, limit));
            }
        launcher.reset();
        termination.reset();
    }

    // An end that nobody asked for (a signal, any status, also 0 after a SIGTERM from elsewhere) brings a
    // new helper at once, logged at warning with how it ended; the helper's own quit on the user's request
    // (it left its mark) brings none. Either way, with no helper left that watches the outputs, the launcher
    // looks for an output to give back, before a new helper comes.
    void anEndedHelper_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("userQuit");
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<QString>("logged");
        QTest::addRow("killed by SIGKILL")
            << sleeps << SIGKILL << false << true
            << "Helper ended unexpectedly (killed by signal 9 (SIGKILL)); restarting it";
        QTest::addRow("killed by SIGSEGV")
            << sleeps << SIGSEGV << false << true
            << "Helper ended unexpectedly (killed by signal 11 (SIGSEGV)); restarting it";
        QTest::addRow("ended with status 3")
            << endsOnSigtermWith(3) << SIGTERM << false << true
            << "Helper ended unexpectedly (exited with status 3); restarting it";
        QTest::addRow("ended with status 0 on a SIGTERM from elsewhere")
            << endsOnSigtermWith(0) << SIGTERM << false << true
            << "Helper ended unexpectedly (exited with status 0); restarting it";
        QTest::addRow("quit on the user's request") << endsOnSigtermWith(0) << SIGTERM << true << false
                                                    << "Helper quit as the user asked (exited with status 0)";
    }
    void anEndedHelper() {
        QFETCH(QByteArray, script);
        QFETCH(int, signalNumber);
        QFETCH(bool, userQuit);
        QFETCH(bool, restarted);
        QFETCH(QString, logged);
        writeHelper(script);
        makeLauncher();
        const qint64 first = launchFirst();
        QVERIFY(first);
        if (userQuit)
            QVERIFY(
                OrvoKeyboard::HelperQuitRequest::record(OrvoKeyboard::AppConfig::sharedDefaults(), first));
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(end(first, signalNumber));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(launched.size(), restarted ? 2 : 1);
        QCOMPARE(launcher->presence().helperRuns(), restarted);
        QCOMPARE(log->countContaining(QStringLiteral("Helper ended unexpectedly")), restarted ? 1 : 0);
        QVERIFY2(log->contains(logged), qPrintable(logged));
        QCOMPARE(recoveryChecks, 1);
        // The mark was taken with the end it named.
        QVERIFY(!OrvoKeyboard::AppConfig::sharedDefaults()->contains(OrvoKeyboard::HelperQuitRequest::key));
    }

    // A helper the launcher did not launch but found running (the launch skipped), as a main program that
    // was started again finds its helper, or a new one finds the helper of the program it replaces still
    // ending: its end, by a signal whose outcome nothing tells this program, brings one launched here, unless
    // it quit on the user's request.
    void anEndedHelperItFoundRunning_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("userQuit");
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<QString>("logged");
        const QString unknown = QStringLiteral("how is unknown: it is not this program's child");
        QTest::addRow("SIGTERM") << SIGTERM << false << true
                                 << "Helper ended unexpectedly (" + unknown + "); restarting it";
        QTest::addRow("SIGKILL") << SIGKILL << false << true
                                 << "Helper ended unexpectedly (" + unknown + "); restarting it";
        QTest::addRow("quit on the user's request")
            << SIGTERM << true << false << "Helper quit as the user asked (" + unknown + ")";
    }
    void anEndedHelperItFoundRunning() {
        QFETCH(int, signalNumber);
        QFETCH(bool, userQuit);
        QFETCH(bool, restarted);
        QFETCH(QString, logged);
        writeHelper(sleeps);
        const std::unique_ptr<QProcess> running = startRunningHelper();
        QVERIFY(running);
        makeLauncher();
        const auto log = TestSupport::CapturingLog::install();
        launcher->launchMenuBarHelper();
        QVERIFY(log->contains(QStringLiteral("Helper already running, skip launch")));
        QVERIFY(launcher->presence().helperRuns());
        if (userQuit)
            QVERIFY(OrvoKeyboard::HelperQuitRequest::record(OrvoKeyboard::AppConfig::sharedDefaults(),
                                                            running->processId()));
        ::kill(pid_t(running->processId()), signalNumber);
        QVERIFY(running->waitForFinished(limit));
        QVERIFY(QTest::qWaitFor([&] { return log->contains(logged); }, limit));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(launched.size(), restarted ? 1 : 0);
        QCOMPARE(launcher->presence().helperRuns(), restarted);
        QCOMPARE(recoveryChecks, 1);
    }

    // A quit mark a helper left while no main program watched (the helper quit on its own, the main
    // program was gone, the machine restarted since): at the launcher's start, one that names a helper that
    // runs stands for that helper's quit, still on its way, so its end brings none; one that names no
    // running helper is over. A helper that comes to have that pid later (here the process the mark named,
    // not a helper then, starting the helper's executable), and then ends unexpectedly, is brought back.
    void aQuitMarkLeftBeforeTheStart_data() {
        QTest::addColumn<bool>("namesARunningHelper");
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<QString>("logged");
        const QString unknown = QStringLiteral("how is unknown: it is not this program's child");
        QTest::addRow("of a helper that runs")
            << true << false << "Helper quit as the user asked (" + unknown + ")";
        QTest::addRow("of a pid that is no helper")
            << false << true << "Helper ended unexpectedly (" + unknown + "); restarting it";
    }
    void aQuitMarkLeftBeforeTheStart() {
        QFETCH(bool, namesARunningHelper);
        QFETCH(bool, restarted);
        QFETCH(QString, logged);
        writeHelper(sleeps);
        // Until it reads a line it is a shell, then it runs the helper's executable under the same pid.
        QProcess marked;
        marked.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("read line; exec \"$0\" 600"), runningHelperPath});
        QVERIFY(marked.waitForStarted(limit));
        const OrvoKeyboard::RunningHelperProcesses found(
            {runningHelperPath, QStringLiteral("org.orvokeyboard.tests.unused")});
        const auto becomeAHelper = [&] {
            marked.write("\n");
            return QTest::qWaitFor([&] { return found.list().size() == 1; }, limit);
        };
        if (namesARunningHelper)
            QVERIFY(becomeAHelper());
        QVERIFY(OrvoKeyboard::HelperQuitRequest::record(OrvoKeyboard::AppConfig::sharedDefaults(),
                                                        marked.processId()));
        makeLauncher();
        if (!namesARunningHelper)
            QVERIFY(becomeAHelper());
        const auto log = TestSupport::CapturingLog::install();
        launcher->launchMenuBarHelper();
        QVERIFY(log->contains(QStringLiteral("Helper already running, skip launch")));
        ::kill(pid_t(marked.processId()), SIGKILL);
        QVERIFY(marked.waitForFinished(limit));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return log->countContaining(QStringLiteral("Helper quit as the user asked")) +
                           log->countContaining(QStringLiteral("Helper ended unexpectedly")) >
                       0;
            },
            limit));
        TestSupport::CapturingLog::uninstall();
        QVERIFY2(log->contains(logged), qPrintable(logged));
        QCOMPARE(launched.size(), restarted ? 1 : 0);
        QCOMPARE(launcher->presence().helperRuns(), restarted);
        QVERIFY(!OrvoKeyboard::AppConfig::sharedDefaults()->contains(OrvoKeyboard::HelperQuitRequest::key));
    }

    // Three restarts within a minute, and no fourth until the first of them is a minute old; with none, the
    // launcher says why. It looks for an output to give back at every end. A launch the user asks for still
    // starts one.
    void atMostThreeRestartsAMinute() {
        writeHelper(sleeps);
        makeLauncher();
        qint64 helper = launchFirst();
        QVERIFY(helper);
        const auto log = TestSupport::CapturingLog::install();
        for (int restart = 1; restart <= 3; ++restart) {
            clock.advance(10s);
            QVERIFY(end(helper, SIGKILL));
            QCOMPARE(launched.size(), restart + 1);
            helper = launched.last();
        }
        clock.advance(10s);
        QVERIFY(end(helper, SIGKILL));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(launched.size(), 4);
        QVERIFY(!launcher->presence().helperRuns());
        QVERIFY(log->contains(QStringLiteral("Helper ended unexpectedly (killed by signal 9 (SIGKILL)); not "
                                             "restarting it: it was restarted 3 times within a minute")));
        QCOMPARE(recoveryChecks, 4);

        launcher->launchMenuBarHelper();
        QVERIFY(QTest::qWaitFor([&] { return launched.size() == 5; }, limit));
        // A minute after the first restart it may restart again.
        clock.advance(31s);
        QVERIFY(end(launched.last(), SIGKILL));
        QCOMPARE(launched.size(), 6);
    }

    // A helper that ends while the program quits, or while the program restarts it itself, is not
    // launched again by its end.
    void anEndWhileQuittingRestartsNothing() {
        writeHelper(sleeps);
        makeLauncher();
        const qint64 helper = launchFirst();
        QVERIFY(helper);
        termination->requestTermination([]() -> QCoro::Task<bool> { co_return true; }, [](bool) {});
        QVERIFY(!termination->isIdle());
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(end(helper, SIGKILL));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(launched.size(), 1);
        QCOMPARE(log->countContaining(QStringLiteral("Helper ended unexpectedly")), 0);
        QCOMPARE(recoveryChecks, 0);
        launched.clear();
    }

    // A descriptor the program was given without close-on-exec stays out of the helper: here the write end
    // of a pipe whose reader, a launcher, waits for the pipe's end to know that the program has ended.
    void theHelperGetsNoneOfTheProgramsDescriptors() {
        writeHelper("#!/bin/sh\nls /proc/$$/fd > \"$0.$$.fds\"\n: > \"$0.$$.ready\"\nexec sleep 600\n");
        int ends[2];
        QCOMPARE(::pipe2(ends, O_NONBLOCK), 0);
        constexpr int inherited = 251;
        QCOMPARE(::dup2(ends[1], inherited), inherited);
        ::close(ends[1]);
        makeLauncher();
        const qint64 helper = launchFirst();
        ::close(inherited);
        QVERIFY(helper);
        QVERIFY(QTest::qWaitFor(
            [&] { return QFile::exists(helperPath + QStringLiteral(".%1.ready").arg(helper)); }, limit));
        QFile listed(helperPath + QStringLiteral(".%1.fds").arg(helper));
        QVERIFY(listed.open(QIODevice::ReadOnly));
        QVERIFY(
            !QString::fromLatin1(listed.readAll()).split(QLatin1Char('\n')).contains(QStringLiteral("251")));
        // The pipe has ended while the helper runs: no process holds its write end any more.
        char byte = 0;
        const ssize_t read = ::read(ends[0], &byte, 1);
        ::close(ends[0]);
        QCOMPARE(read, ssize_t(0));
    }
};

ORVO_TEST_MAIN(tst_HelperLauncher)
#include "tst_HelperLauncher.moc"
