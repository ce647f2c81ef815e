#include "AuthTestPeer.h"

#include <CommonAuth/PlatformCredentialMutationCoordinator.h>
#include <TestSupport/TestMain.h>

#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

using namespace CommonAuth;
using namespace std::chrono_literals;

namespace {

void ignoreSignal(int) {}

QString lockFile(const QString& name) {
    return TestSupport::scratchPath(QStringLiteral("locks")) + QLatin1Char('/') + name;
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

class tst_CredentialLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void threadsOfOneProcessTakeTurns_data() {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("in-process lock only") << false;
        QTest::newRow("with a lock file") << true;
    }

    void threadsOfOneProcessTakeTurns() {
        QFETCH(bool, withFile);
        const QString path = lockFile(QStringLiteral("turns-%1.lock").arg(withFile));
        PlatformCredentialMutationCoordinator coordinator(withFile ? std::optional<QString>(path)
                                                                   : std::nullopt);
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        const auto work = [&] {
            for (int i = 0; i < 200; ++i) {
                coordinator.withLock([&] {
                    if (++inside > 1)
                        overlapped = true;
                    std::this_thread::yield();
                    --inside;
                });
            }
        };
        std::thread first(work);
        std::thread second(work);
        first.join();
        second.join();
        QVERIFY(!overlapped);
        QCOMPARE(QFileInfo::exists(path), withFile);
    }

    void theLockFileIsEmptyOwnerOnlyAndStays() {
        const QString path = lockFile(QStringLiteral("stays.lock"));
        PlatformCredentialMutationCoordinator(path).withLock([] {});
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void aMissingFolderIsUnavailableAndTheBodyDoesNotRun() {
        PlatformCredentialMutationCoordinator coordinator(lockFile(QStringLiteral("missing/x.lock")));
        bool ran = false;
        QVERIFY_THROWS_EXCEPTION(PlatformCredentialCoordinationError,
                                 coordinator.withLock([&] { ran = true; }));
        QVERIFY(!ran);
        QVERIFY(!QFileInfo::exists(lockFile(QStringLiteral("missing"))));
    }

    void aThrowingBodyReleasesBothLocks() {
        const QString path = lockFile(QStringLiteral("throws.lock"));
        PlatformCredentialMutationCoordinator coordinator(path);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, coordinator.withLock([]() -> int {
            throw std::runtime_error("body failed");
        }));
        QCOMPARE(coordinator.withLock([] { return 7; }), 7);
        QVERIFY(CommonKit::FileLock::acquire(path, CommonKit::FileLock::Wait::nonBlocking));
    }

    void anInterruptedWaitIsRetried() {
        // A handler installed without SA_RESTART makes a blocked flock return EINTR.
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        QCOMPARE(::sigaction(SIGUSR1, &action, &previous), 0);

        const QString path = lockFile(QStringLiteral("interrupted.lock"));
        auto holder = CommonKit::FileLock::acquire(path);
        PlatformCredentialMutationCoordinator coordinator(path);
        std::atomic<bool> ran{false};
        std::atomic<bool> unavailable{false};
        std::atomic<bool> started{false};
        pthread_t waiterThread{};
        std::thread waiter([&] {
            waiterThread = pthread_self();
            started = true;
            try {
                coordinator.withLock([&] { ran = true; });
            } catch (const PlatformCredentialCoordinationError&) {
                unavailable = true;
            }
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(waiterThread, SIGUSR1);
        std::this_thread::sleep_for(50ms);
        QVERIFY(!ran);
        holder->release();
        waiter.join();
        ::sigaction(SIGUSR1, &previous, nullptr);
        QVERIFY(!unavailable);
        QVERIFY(ran);
    }

    void twoProcessesNeverHoldItTogether() {
        const QString path = lockFile(QStringLiteral("shared.lock"));
        AuthTestPeer peer({QStringLiteral("hold-lock"), path});
        QCOMPARE(peer.nextLine(), QStringLiteral("locked"));

        PlatformCredentialMutationCoordinator coordinator(path);
        std::atomic<bool> ran{false};
        std::thread waiter([&] { coordinator.withLock([&] { ran = true; }); });
        QTest::qWait(100);
        QVERIFY(!ran);
        peer.send("release");
        QCOMPARE(peer.nextLine(), QStringLiteral("released"));
        waiter.join();
        QVERIFY(ran);
        QVERIFY(peer.finished());
    }
};

ORVO_TEST_MAIN(tst_CredentialLock)
#include "tst_CredentialLock.moc"
