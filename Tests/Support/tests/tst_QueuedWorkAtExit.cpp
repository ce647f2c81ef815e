#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QProcess>

#include <coroutine>
#include <cstdio>
#include <exception>

namespace {

// A coroutine nobody awaits, as the programs' launched tasks are.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};

struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

Detached sayResumedOnNextTurn() {
    co_await NextTurn{};
    std::fputs("resumed\n", stdout);
    std::fflush(stdout);
}

const char* const leaveQueuedWork = "--leave-queued-work";

} // namespace

// The last test of a program that ends with a coroutine's resumption still queued.
class LastTestLeavesWorkQueued : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsBeforeTheResumption() { sayResumedOnNextTurn(); }
};

class tst_QueuedWorkAtExit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The queued resumption runs before the program ends: the coroutine finishes instead of staying
    // suspended, which LeakSanitizer would report at exit.
    void queuedResumptionRunsBeforeExit() {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(leaveQueuedWork)});
        QVERIFY(child.waitForFinished(60'000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("\nresumed\n"), output.constData());
    }
};

int main(int argc, char** argv) {
    if (argc >= 2 && qstrcmp(argv[1], leaveQueuedWork) == 0) {
        QCoreApplication app(argc, argv);
        LastTestLeavesWorkQueued test;
        return TestSupport::runTests(test, 1, argv);
    }
    TestSupport::isolateProcessEnvironment();
    QCoreApplication app(argc, argv);
    tst_QueuedWorkAtExit test;
    return TestSupport::runTests(test, argc, argv);
}

#include "tst_QueuedWorkAtExit.moc"
