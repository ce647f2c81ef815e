#include "KeyboardSessionFixture.h"

#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeStore.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/CaptureTerminalMailbox.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>
#include <TessimarCore/Services/KeyboardSession/StartupCancellationFence.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <future>
#include <sys/stat.h>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
using namespace std::chrono_literals;

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

CaptureStartSignal startOf(const QUuid& session, const QDateTime& at, bool fenced = false) {
    CaptureStartSignal start;
    start.sessionId = session;
    start.timestamp = at;
    if (fenced)
        start.requiresStartupFence = true;
    return start;
}

CaptureSessionState finalState(const QUuid& session) {
    CaptureSessionState state;
    state.sessionId = session;
    state.status = CaptureSessionState::Status::completed;
    state.result = QStringLiteral("done");
    return state;
}

} // namespace

class tst_ContinuousDictationStoreSetup : public QObject {
    Q_OBJECT

    ManualClock m_clock;

private Q_SLOTS:
    void levelChannelIsFourOwnerOnlyBytes() {
        const auto store = makeStore(QStringLiteral("level"), m_clock);
        const QString path = *store->container() + QStringLiteral("/audio_level.bin");
        QCOMPARE(QFileInfo(path).size(), 4);
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(*store->container()), mode_t(0700));
        QCOMPARE(store->readAudioLevelFast(), std::optional(0.0f));
        store->writeAudioLevelFast(0.75f);
        QCOMPARE(store->readAudioLevelFast(), std::optional(0.75f));
    }

    // A file left with another length is cut to 4 bytes; the level written before a restart stays visible.
    void levelChannelKeepsTheLastLevel() {
        const QString groupId = freshGroupId(QStringLiteral("level-kept"));
        QDir().mkpath(containerOf(groupId));
        QFile file(containerOf(groupId) + QStringLiteral("/audio_level.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const float level = 0.5f;
        file.write(reinterpret_cast<const char*>(&level), sizeof level);
        file.write("trailing bytes");
        file.close();
        ContinuousDictationStore store({groupId, m_clock.function()});
        QCOMPARE(file.size(), 4);
        QCOMPARE(store.readAudioLevelFast(), std::optional(0.5f));
    }

    void aLevelCrossesProcesses() {
        const auto store = makeStore(QStringLiteral("level-shared"), m_clock);
        ChildProcess child({QStringLiteral("store"), QFileInfo(*store->container()).fileName()});
        QCOMPARE(child.nextLine(), QByteArray("ready"));
        QCOMPARE(child.request("write-level 0.625"), QByteArray("ok"));
        QCOMPARE(store->readAudioLevelFast(), std::optional(0.625f));
        store->writeAudioLevelFast(0.125f);
        QCOMPARE(child.request("read-level"), QByteArray("0.125"));
    }

    void setUpStopsWithoutAGroup() {
        ChildProcess child({QStringLiteral("shared")});
        QCOMPARE(child.finish(), -1);
        QVERIFY(child.standardError().contains("TessimarCoreConfig.appGroupId not configured. Call "
                                               "TessimarCoreConfig.configure(appGroupId:) at app launch."));
    }

    void setUpStopsWhenTheSuiteCannotBeOpened() {
        ChildProcess child({QStringLiteral("shared"), QStringLiteral("group/with-a-slash")});
        QCOMPARE(child.finish(), -1);
        QVERIFY(child.standardError().contains(
            "Failed to access App Group: group/with-a-slash. Check entitlements configuration."));
    }

    void aConfiguredGroupOpens() {
        ChildProcess child({QStringLiteral("shared"), freshGroupId(QStringLiteral("shared"))});
        QCOMPARE(child.nextLine(), QByteArray("opened"));
        QCOMPARE(child.finish(), 0);
    }

    // The data folder lies below a plain file, so the container cannot be made: the store still works, and
    // every locked operation gives its not-obtained result.
    void withoutAContainerLockedOperationsAreNotObtained() {
        QTemporaryFile blocker(TestSupport::scratchPath(QStringLiteral("blocker")) +
                               QStringLiteral("/fileXXXXXX"));
        QVERIFY(blocker.open());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), blocker.fileName() + QStringLiteral("/data"));
        ChildProcess child({QStringLiteral("probe"), freshGroupId(QStringLiteral("no-container"))},
                           environment);
        QList<QByteArray> lines;
        for (int index = 0; index < 8; ++index)
            lines << child.nextLine();
        QCOMPARE(
            lines,
            QList<QByteArray>(
                {"saveStart=false", "loadStart=false",
                 "arm=" + QByteArray::number(int(StartupCancellationArmResult::storageUnavailable)),
                 "commit=" + QByteArray::number(int(CaptureTerminalCommitResult::retryableStorageFailure)),
                 "recovery=" +
                     QByteArray::number(int(CaptureControlColdLaunchRecoveryResult::storageUnavailable)),
                 "echoLock=false", "level=false", "recording=true"}));
        QCOMPARE(child.finish(), 0);
    }

    // The lock file is a folder, so it cannot be opened: every operation under the lock gives its
    // not-obtained result, and only the set-up says why.
    void anUnusableLockFileGivesNotObtainedEverywhere() {
        const QString groupId = freshGroupId(QStringLiteral("unusable"));
        QDir().mkpath(containerOf(groupId) + QStringLiteral("/capture_control_v1.lock"));
        const auto log = TestSupport::CapturingLog::install();
        ContinuousDictationStore store({groupId, m_clock.function()});
        QCOMPARE(log->countContaining(QStringLiteral("Cannot open capture-control lock: Is a directory")), 1);
        TestSupport::CapturingLog::uninstall();

        const QUuid session = QUuid::createUuid();
        const QDateTime now = m_clock.now();
        const CaptureStartSignal start = startOf(session, now);
        store.recording().startRecording(false, false);
        store.captureSignals().updateCaptureSessionInfo(session, now);
        QVERIFY(!store.captureSignals().saveCaptureStartSignal(start));
        QVERIFY(!store.captureSignals().enqueueCaptureStartSignalIfAbsent(start));
        QVERIFY(!store.captureSignals().loadCaptureStartSignal());
        QVERIFY(!store.captureSignals().clearCaptureStartSignal(start));
        QCOMPARE(
            store.captureSignals().clearCaptureStartSignal(start, CaptureControlLockAcquisition::nonBlocking),
            std::optional<bool>());
        QVERIFY(!store.captureSignals().clearCaptureSessionInfo(session));
        QVERIFY(!store.recording().updateCaptureProgress(session, 1000, std::nullopt));
        QCOMPARE(store.startupFence().armStartupCancellation(session, std::nullopt, now),
                 StartupCancellationArmResult::storageUnavailable);
        QVERIFY(!store.startupFence().loadStartupCancellationFence(session, now));
        QVERIFY(!store.startupFence().markStartupCaptureAccepted(session, now));
        QVERIFY(!store.startupFence().closeAcceptedCaptureWithoutTerminal(session, now));
        QCOMPARE(store.startupFence().commitStartupCancellation(
                     session, std::nullopt, KeyboardLaunchCaptureSessionFenceRecord::Reason::startupDismissed,
                     now),
                 StartupCancellationCommitResult::storageUnavailable);
        QCOMPARE(store.startupFence().abandonUnacceptedResidentCaptureStart(session, std::nullopt, now),
                 UnacceptedCaptureStartAbandonmentResult::unavailable);
        QCOMPARE(store.terminalMailbox().commitCaptureTerminal(finalState(session), now),
                 CaptureTerminalCommitResult::retryableStorageFailure);
        QVERIFY(!store.terminalMailbox().loadCaptureTerminal(session, now));
        QVERIFY(!store.terminalMailbox().clearCaptureTerminal(session));
        QVERIFY(!store.terminalMailbox().acknowledgeCaptureTerminalProducer(finalState(session)));
        QCOMPARE(store.outcome().recoverCaptureControlAfterContainingAppColdLaunch(false),
                 CaptureControlColdLaunchRecoveryResult::storageUnavailable);
        // The lock-free observation still answers.
        QVERIFY(store.captureSignals().observeCaptureControlSignals(now));
    }

    // While the other process holds the capture-control lock, a non-blocking take gives up at once and a
    // blocking one waits for the release.
    void theOtherProcessHoldsTheCaptureControlLock() {
        const auto store = makeStore(QStringLiteral("contended"), m_clock);
        const QUuid session = QUuid::createUuid();
        store->recording().startRecording(false, false);
        store->captureSignals().updateCaptureSessionInfo(session, m_clock.now());
        QVERIFY(store->startupFence().armStartupCancellation(session, std::nullopt, m_clock.now()) ==
                StartupCancellationArmResult::armed);

        ChildProcess child({QStringLiteral("store"), QFileInfo(*store->container()).fileName()});
        QCOMPARE(child.nextLine(), QByteArray("ready"));
        QCOMPARE(child.request("hold capture"), QByteArray("held"));
        QVERIFY(!store->recording().updateCaptureProgress(session, 2000, 10));
        QCOMPARE(
            store->startupFence().abandonUnacceptedResidentCaptureStart(session, std::nullopt, m_clock.now()),
            UnacceptedCaptureStartAbandonmentResult::unavailable);

        const CaptureStartSignal start = startOf(session, m_clock.now());
        std::future<bool> saved = std::async(
            std::launch::async, [&] { return store->captureSignals().saveCaptureStartSignal(start); });
        const QString lockPath = *store->container() + QStringLiteral("/capture_control_v1.lock");
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(lockPath) == 1; }, 30000));
        QCOMPARE(saved.wait_for(0s), std::future_status::timeout);
        child.send("release");
        QCOMPARE(child.nextLine(), QByteArray("released"));
        QVERIFY(saved.get());
        QCOMPARE(store->captureSignals().loadCaptureStartSignal(), start);
        QVERIFY(store->recording().updateCaptureProgress(session, 2000, 10));
    }

    // Taken and released on every path: the same thread takes it again at once.
    void theLockIsFreeAfterABody() {
        const auto store = makeStore(QStringLiteral("reentry"), m_clock);
        KeyboardSessionLock& lock = store->captureControlLock();
        QCOMPARE(lock.run(CaptureControlLockAcquisition::nonBlocking, [] { return 1; }), std::optional(1));
        QCOMPARE(lock.run(CaptureControlLockAcquisition::nonBlocking, [] { return 2; }), std::optional(2));
        // Another thread of this process inside a body: the non-blocking form gives up at once.
        std::promise<void> entered;
        std::promise<void> leave;
        std::future<void> holder = std::async(std::launch::async, [&] {
            lock.run(CaptureControlLockAcquisition::blocking, [&] {
                entered.set_value();
                leave.get_future().wait();
                return true;
            });
        });
        entered.get_future().wait();
        QVERIFY(!lock.run(CaptureControlLockAcquisition::nonBlocking, [] { return true; }));
        leave.set_value();
        holder.get();
    }
};

ORVO_TEST_MAIN(tst_ContinuousDictationStoreSetup)
#include "tst_ContinuousDictationStoreSetup.moc"
