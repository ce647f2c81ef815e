#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <MainApp/Platform/ChildProcess.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>

using OrvoKeyboard::ChildProcess;
using OrvoKeyboard::ProcessHandle;

namespace {

#if defined(__x86_64__)
constexpr unsigned childProcessTestArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned childProcessTestArchitecture = AUDIT_ARCH_AARCH64;
#endif

// From here on, on the calling thread alone, pidfd_open fails as it does for a process out of descriptors
// (EMFILE); every other call goes on. A seccomp filter of the kernel's, which lasts as long as the thread.
bool denyPidfdsOnThisThread() {
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, childProcessTestArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(rules)), rules};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The children of this process, whichever of its threads started them, running or not yet reaped.
QStringList childProcesses() {
    QStringList found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task) + QStringLiteral("/children"));
        if (list.open(QIODevice::ReadOnly))
            found += QString::fromLatin1(list.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    return found;
}

} // namespace

// Children started as the main program starts the helper, on a kernel that refuses the pidfd that would hold
// them: nothing this program cannot watch is left running.
class tst_ChildProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aChildThatCannotBeHeldDoesNotRunOn() {
        const QString program =
            TestSupport::scratchPath(QStringLiteral("child")) + QStringLiteral("/runs-for-ten-minutes");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nexec sleep 600\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(childProcesses(), QStringList());

        bool denied = false;
        std::optional<ProcessHandle> started;
        QString error;
        // A thread of its own, so that the rest of the test program keeps its pidfds.
        std::thread([&] {
            denied = denyPidfdsOnThisThread();
            if (denied)
                started = ChildProcess::spawn(program, {}, ChildProcess::Output::discarded, &error);
        }).join();
        QVERIFY(denied);
        QVERIFY(!started);
        QCOMPARE(error, QStringLiteral("the started process could not be held: ") +
                            QString::fromLocal8Bit(::strerror(EMFILE)));
        QCOMPARE(childProcesses(), QStringList());
    }
};

ORVO_TEST_MAIN(tst_ChildProcess)
#include "tst_ChildProcess.moc"
