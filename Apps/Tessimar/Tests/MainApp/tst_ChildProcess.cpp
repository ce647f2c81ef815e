#include <TestSupport/PidfdDenial.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include <MainApp/Platform/ChildProcess.h>
#include <cerrno>
#include <cstring>
#include <thread>

using OrvoKeyboard::ChildProcess;
using OrvoKeyboard::ProcessHandle;

namespace {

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
            denied = TestSupport::denyPidfdsOnThisThread();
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
