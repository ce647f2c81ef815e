#include <CommonKit/FileLock.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

using namespace CommonKit;
using namespace std::chrono_literals;

namespace {
void ignoreSignal(int) {}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}
} // namespace

class tst_FileLock : public QObject {
    Q_OBJECT

    QString lockPath() const {
        return TestSupport::scratchPath(QStringLiteral("locks")) + QStringLiteral("/a.lock");
    }

private Q_SLOTS:
    void createsTheFileOwnerOnly() {
        const QString path = lockPath();
        auto lock = FileLock::acquire(path);
        QVERIFY(lock && lock->isHeld());
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void narrowsAWiderExistingFile() {
        const QString path = lockPath() + QStringLiteral(".wide");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);
        auto lock = FileLock::acquire(path);
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void nonBlockingFailsWhileHeldAndSucceedsAfterRelease() {
        const QString path = lockPath();
        auto first = FileLock::acquire(path);
        QVERIFY(first);
        // flock locks belong to open file descriptions, so a second open in this process contends too.
        QVERIFY(!FileLock::acquire(path, FileLock::Wait::nonBlocking));
        first->release();
        QVERIFY(!first->isHeld());
        QVERIFY(FileLock::acquire(path, FileLock::Wait::nonBlocking));
    }

    void releasedWhenAnErrorLeavesTheScope() {
        const QString path = lockPath();
        try {
            auto lock = FileLock::acquire(path);
            throw std::runtime_error("failure while holding the lock");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(FileLock::acquire(path, FileLock::Wait::nonBlocking));
    }

    void movedLockIsReleasedOnce() {
        const QString path = lockPath();
        auto lock = FileLock::acquire(path);
        FileLock moved = std::move(*lock);
        lock.reset();
        QVERIFY(!FileLock::acquire(path, FileLock::Wait::nonBlocking));
        moved.release();
        QVERIFY(FileLock::acquire(path, FileLock::Wait::nonBlocking));
    }

    void blockingWaitSurvivesASignal() {
        // A handler installed without SA_RESTART makes a blocked flock return EINTR.
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        QCOMPARE(::sigaction(SIGUSR1, &action, &previous), 0);

        const QString path = lockPath();
        auto holder = FileLock::acquire(path);
        std::atomic<bool> acquired{false};
        std::atomic<bool> failed{false};
        pthread_t waiterThread{};
        std::atomic<bool> started{false};
        std::thread waiter([&] {
            waiterThread = pthread_self();
            started = true;
            try {
                auto lock = FileLock::acquire(path);
                acquired = lock.has_value();
            } catch (const FileLockError&) {
                failed = true;
            }
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(waiterThread, SIGUSR1);
        std::this_thread::sleep_for(50ms);
        QVERIFY(!acquired);
        holder->release();
        waiter.join();
        ::sigaction(SIGUSR1, &previous, nullptr);
        QVERIFY(!failed);
        QVERIFY(acquired);
    }

    void patientWait_data() {
        QTest::addColumn<int>("heldForMs");
        QTest::addColumn<bool>("acquired");
        QTest::addRow("a hold that ends within the patience") << 150 << true;
        QTest::addRow("a holder that never lets go") << -1 << false;
    }
    // A wait with patience takes the lock once the holder lets it go, and gives up (rather than waiting
    // for ever) when the holder keeps it past the patience.
    void patientWait() {
        QFETCH(int, heldForMs);
        QFETCH(bool, acquired);
        const QString path = lockPath();
        auto holder = FileLock::acquire(path);
        std::thread releaser;
        if (heldForMs >= 0)
            releaser = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(heldForMs));
                holder->release();
            });
        const auto started = std::chrono::steady_clock::now();
        const std::optional<FileLock> lock = FileLock::acquire(path, 1000ms);
        const auto waited = std::chrono::steady_clock::now() - started;
        if (releaser.joinable())
            releaser.join();
        QCOMPARE(lock.has_value(), acquired);
        if (acquired)
            QVERIFY(lock->isHeld());
        else
            QVERIFY(waited >= 1000ms && waited < 10s);
    }

    void missingFolderIsAnOpenError() {
        try {
            FileLock::acquire(QStringLiteral("/nonexistent-folder/x.lock"));
            QFAIL("expected an error");
        } catch (const FileLockError& error) {
            QCOMPARE(error.code(), FileLockError::Code::openFailed);
            QCOMPARE(error.systemError(), ENOENT);
        }
    }
};

ORVO_TEST_MAIN(tst_FileLock)
#include "tst_FileLock.moc"
