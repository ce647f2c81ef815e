#include "VirtualClock.h"

#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PidfdDenial.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/Settings/InterfaceLanguageRestart.h>
#include <cerrno>
#include <csignal>
#include <thread>

using namespace OrvoKeyboard;

namespace {

// A language picked; the alert, when it shows, is answered "later".
struct Choice {
    QString language;
};

} // namespace

Q_DECLARE_METATYPE(QList<Choice>)

// The interface language's restart question and the restart itself: when the question comes, and what
// "now" does with an injected start and clock against helper processes of the test's own (a copy of the
// shell under a name of this test, so that no other process of the machine is found): the program starts
// once with "--relaunch", and half a second later, while the new program runs, each helper gets one
// SIGTERM and the quit comes. A start that fails, at once or before the half second is over, ends no
// helper and no program and shows the failure.
class tst_InterfaceLanguageRestart : public QObject {
    Q_OBJECT

    VirtualClock clock;
    int quits = 0;
    QList<QStringList> starts;
    bool startSucceeds = true;
    // What the injected start reports as started: a process of the test's own that stays until the test
    // ends it.
    std::unique_ptr<QProcess> newProgram;

    InterfaceLanguageRestart::Collaborators
    collaborators(std::optional<RunningHelperProcesses> helpers = {}) {
        InterfaceLanguageRestart::Collaborators made;
        made.runningHelpers = [helpers] {
            return helpers ? helpers->list() : std::vector<std::shared_ptr<ProcessHandle>>();
        };
        made.start = [this](const QString& program, const QStringList& arguments,
                            QString* error) -> std::optional<qint64> {
            starts.append(QStringList{program} + arguments);
            if (!startSucceeds) {
                *error = QStringLiteral("the program is missing");
                return std::nullopt;
            }
            newProgram = std::make_unique<QProcess>();
            newProgram->start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
            if (!newProgram->waitForStarted())
                return std::nullopt;
            return newProgram->processId();
        };
        made.program = QStringLiteral("/opt/orvo/OrvoKeyboard");
        made.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return clock.sleep(duration, std::move(token));
        };
        made.quit = [this] { ++quits; };
        return made;
    }

    // Running, not ended nor waiting to be reaped.
    static bool runs(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        const qsizetype name = fields.lastIndexOf(')');
        return name >= 0 && fields.mid(name + 2, 1) != "Z";
    }

    // A copy of the shell under a helper's name of this test's own.
    static QString helperExecutable(const QString& name) {
        const QString executable = TestSupport::scratchPath(name) + QStringLiteral("/OrvoKeyboardHelper-") +
                                   name + QStringLiteral("-test");
        if (!QFile::exists(executable) &&
            !(QFile::copy(QStringLiteral("/bin/bash"), executable) &&
              QFile::setPermissions(executable, QFile::ReadOwner | QFile::ExeOwner)))
            return {};
        return executable;
    }

    // A helper stand-in that answers SIGTERM with a line and ends.
    std::unique_ptr<QProcess> startHelper(const QString& executable) {
        auto process = std::make_unique<QProcess>();
        process->start(
            executable,
            {QStringLiteral("-c"),
             QStringLiteral("trap 'echo terminated; kill $child; exit 0' TERM; sleep 60 & child=$!; "
                            "echo ready; wait $child")});
        if (!process->waitForStarted() || !QTest::qWaitFor([&] {
                return process->canReadLine() || process->state() == QProcess::NotRunning;
            }) ||
            process->readLine() != "ready\n")
            return nullptr;
        return process;
    }

private Q_SLOTS:
    void init() {
        clock = VirtualClock();
        quits = 0;
        starts.clear();
        startSucceeds = true;
    }
    void cleanup() {
        if (newProgram) {
            newProgram->kill();
            newProgram->waitForFinished();
            newProgram.reset();
        }
    }

    void theQuestion_data() {
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QList<Choice>>("choices");
        QTest::addColumn<QList<bool>>("asked");
        QTest::addRow("never activated: nothing asked")
            << QString() << QList<Choice>{{"ja"}} << QList<bool>{false};
        QTest::addRow("the same language asks nothing")
            << "en" << QList<Choice>{{"en"}} << QList<bool>{false};
        QTest::addRow("another language asks") << "en" << QList<Choice>{{"ja"}} << QList<bool>{true};
        QTest::addRow("after later, a third language asks again")
            << "en" << QList<Choice>{{"ja"}, {"ko"}} << QList<bool>{true, true};
        QTest::addRow("after later, the language just accepted asks nothing")
            << "en" << QList<Choice>{{"ja"}, {"ja"}} << QList<bool>{true, false};
    }
    void theQuestion() {
        QFETCH(QString, accepted);
        QFETCH(QList<Choice>, choices);
        QFETCH(QList<bool>, asked);
        InterfaceLanguageRestart restart(collaborators());
        if (!accepted.isEmpty())
            restart.accept(accepted);
        const auto log = TestSupport::CapturingLog::install();
        for (qsizetype index = 0; index < choices.size(); ++index) {
            restart.languageChanged(choices[index].language);
            QCOMPARE(restart.showRestartAlert(), asked[index]);
            if (restart.showRestartAlert())
                restart.restartLater(choices[index].language);
        }
        TestSupport::CapturingLog::uninstall();
        for (const Choice& choice : std::as_const(choices))
            QVERIFY(log->contains(QStringLiteral("Language changed to: ") + choice.language));
        QVERIFY(starts.isEmpty());
    }

    void nowStartsOnceThenEndsTheHelpersAndQuitsHalfASecondLater() {
        const QString executable = helperExecutable(QStringLiteral("restart"));
        const auto first = startHelper(executable);
        const auto second = startHelper(executable);
        QVERIFY(first && second);
        const RunningHelperProcesses helpers(
            {executable, QStringLiteral("org.orvokeyboard.tests.restart.nobody")});
        QCOMPARE(helpers.list().size(), std::size_t(2));
        const QList<qint64> pids{first->processId(), second->processId()};

        InterfaceLanguageRestart restart(collaborators(helpers));
        restart.accept(QStringLiteral("en"));
        restart.languageChanged(QStringLiteral("ko"));
        clock.holdAt(std::chrono::milliseconds(499));
        const auto log = TestSupport::CapturingLog::install();
        restart.restartNow();
        QVERIFY(!restart.showRestartAlert());
        QCOMPARE(starts, (QList<QStringList>{{"/opt/orvo/OrvoKeyboard", "--relaunch"}}));

        // Not before half a second, and the helpers keep running until then.
        QVERIFY(QTest::qWaitFor([&] { return clock.isHeld(); }));
        QCOMPARE(quits, 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(second->state(), QProcess::Running);
        QCOMPARE(log->countContaining(QStringLiteral("Terminated Helper for language change: ")), 0);
        clock.holdAt(std::chrono::milliseconds(500));
        QVERIFY(QTest::qWaitFor([&] { return quits > 0; }));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(quits, 1);
        QCOMPARE(clock.elapsed(), std::chrono::milliseconds(500));
        QCOMPARE(starts.size(), 1);
        QVERIFY(!restart.showRestartFailedAlert());

        for (QProcess* helper : {first.get(), second.get()}) {
            QVERIFY(helper->waitForFinished());
            QCOMPARE(helper->exitStatus(), QProcess::NormalExit);
            QCOMPARE(helper->readAllStandardOutput(), QByteArray("terminated\n"));
        }
        for (const qint64 pid : pids)
            QCOMPARE(log->count(QStringLiteral("Terminated Helper for language change: %1").arg(pid)), 1);
        QCOMPARE(log->count(QStringLiteral("Restarting app for language change")), 1);
    }

    // However the start fails, the helper goes on (dictation keeps working), this program stays, and the
    // page shows the failure until it is dismissed.
    void aStartThatFailsKeepsTheHelperAndSaysSo_data() {
        QTest::addColumn<QString>("failure");
        QTest::addRow("refused by the starter") << "refused";
        QTest::addRow("a program that does not exist") << "missing";
        QTest::addRow("a program that ends before the half second is over") << "ends";
        QTest::addRow("a program this one cannot hold") << "unheld";
        QTest::addRow("a start that names no process") << "no process";
    }
    void aStartThatFailsKeepsTheHelperAndSaysSo() {
        QFETCH(QString, failure);
        const QString executable = helperExecutable(QStringLiteral("failed-") + failure);
        const auto helper = startHelper(executable);
        QVERIFY(helper);
        const RunningHelperProcesses helpers(
            {executable, QStringLiteral("org.orvokeyboard.tests.restart.nobody")});

        InterfaceLanguageRestart::Collaborators made = collaborators(helpers);
        std::shared_ptr<ProcessHandle> ended;
        qint64 unheld = 0;
        const auto endUnheld = qScopeGuard([&unheld] {
            if (unheld > 0)
                ::kill(pid_t(unheld), SIGKILL);
        });
        if (failure == QLatin1String("refused")) {
            startSucceeds = false;
        } else if (failure == QLatin1String("missing")) {
            made.start = nullptr;
            made.program =
                TestSupport::scratchPath(QStringLiteral("missing")) + QStringLiteral("/OrvoKeyboard");
        } else if (failure == QLatin1String("no process")) {
            // Nothing is signalled: pid 0 or -1 would name this program's group or every program of the user.
            made.start = [](const QString&, const QStringList&, QString*) -> std::optional<qint64> {
                errno = EMFILE;
                return 0;
            };
        } else if (failure == QLatin1String("unheld")) {
            // A new program that runs on, which this one, out of descriptors, cannot hold.
            made.start = [&unheld](const QString&, const QStringList&, QString*) -> std::optional<qint64> {
                if (!QProcess::startDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, QString(),
                                             &unheld))
                    return std::nullopt;
                return unheld;
            };
        } else {
            // A new program that fails as it starts: it is gone before the wait ends.
            made.start = [&ended](const QString&, const QStringList&, QString*) -> std::optional<qint64> {
                qint64 pid = 0;
                if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                             {QStringLiteral("-c"), QStringLiteral("exit 1")}, QString(),
                                             &pid))
                    return std::nullopt;
                if (std::optional<ProcessHandle> handle = ProcessHandle::open(pid_t(pid)))
                    ended = std::make_shared<ProcessHandle>(std::move(*handle));
                return pid;
            };
        }
        InterfaceLanguageRestart restart(std::move(made));
        QSignalSpy alert(&restart, &InterfaceLanguageRestart::showRestartFailedAlertChanged);
        clock.holdAt(std::chrono::milliseconds(499));
        const auto log = TestSupport::CapturingLog::install();
        if (failure == QLatin1String("unheld")) {
            bool denied = false;
            std::thread([&] {
                denied = TestSupport::denyPidfdsOnThisThread();
                if (denied)
                    restart.restartApp();
            }).join();
            QVERIFY(denied);
            QVERIFY(unheld > 0);
        } else {
            restart.restartApp();
        }
        if (failure == QLatin1String("ends")) {
            // Held for the test from its start: it has ended (it may have before the handle opened).
            QVERIFY(!ended || ended->waitForExit(std::chrono::seconds(20)));
            clock.holdAt(std::chrono::milliseconds(500));
        }
        QVERIFY(QTest::qWaitFor([&] { return restart.showRestartFailedAlert(); }));
        // A quit would have been launched for the next turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining(QStringLiteral("Failed to restart app: ")), 1);
        QCOMPARE(log->countContaining(QStringLiteral("Terminated Helper for language change: ")), 0);
        QCOMPARE(quits, 0);
        QCOMPARE(helper->state(), QProcess::Running);
        QCOMPARE(alert.count(), 1);
        // Not left running beside this program.
        if (unheld > 0)
            QTRY_VERIFY(!runs(unheld));

        restart.dismissRestartFailed();
        QVERIFY(!restart.showRestartFailedAlert());
        QCOMPARE(alert.count(), 2);
        helper->terminate();
        QVERIFY(helper->waitForFinished());
    }

    // The page may go during the wait: the program still ends, at once when the wait is cut short.
    void aCutWaitQuitsAtOnce() {
        InterfaceLanguageRestart::Collaborators made = collaborators();
        made.sleep = [](std::chrono::milliseconds, CommonKit::CancellationToken) -> QCoro::Task<> {
            throw CommonKit::CancelledError();
            co_return;
        };
        auto restart = std::make_unique<InterfaceLanguageRestart>(std::move(made));
        restart->restartApp();
        restart.reset();
        QVERIFY(QTest::qWaitFor([&] { return quits > 0; }));
        QCOMPARE(quits, 1);
    }
};

ORVO_TEST_MAIN(tst_InterfaceLanguageRestart)
#include "tst_InterfaceLanguageRestart.moc"
