#include <Shared/InterProcess/ProcessHandle.h>
#include <TestSupport/TestMain.h>

#include <QProcess>

#include <csignal>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;

class tst_ProcessHandle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalsTheProcessItWasOpenedOn() {
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        const auto handle = ProcessHandle::open(pid_t(sleeper.processId()));
        QVERIFY(handle);
        QCOMPARE(handle->pid(), pid_t(sleeper.processId()));
        QVERIFY(!handle->waitForExit(0ms));
        QVERIFY(handle->signal(SIGTERM));
        QVERIFY(handle->waitForExit(10s));
        QVERIFY(sleeper.waitForFinished(10000));
        QCOMPARE(sleeper.exitStatus(), QProcess::CrashExit);
    }

    void anEndedProcessIsNeverSignalledAgain() {
        QProcess shortLived;
        shortLived.start(QStringLiteral("true"));
        QVERIFY(shortLived.waitForStarted());
        const auto handle = ProcessHandle::open(pid_t(shortLived.processId()));
        QVERIFY(handle);
        // Ended and reaped: its pid is free for any new process, which the handle never reaches.
        QVERIFY(shortLived.waitForFinished(10000));
        QVERIFY(handle->waitForExit(10s));
        QVERIFY(!handle->signal(SIGKILL));
    }

    void noProcessNoHandle() {
        QVERIFY(!ProcessHandle::open(0));
        QVERIFY(!ProcessHandle::open(-1));
    }
};

ORVO_TEST_MAIN(tst_ProcessHandle)
#include "tst_ProcessHandle.moc"
