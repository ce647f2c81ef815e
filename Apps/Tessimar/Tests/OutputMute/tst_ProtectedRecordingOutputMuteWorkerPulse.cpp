#include <CommonKit/FileLock.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using PulseTestSources::PrivateServer;
using JournalPhase = OutputMuteRecoveryJournal::Phase;

// The worker on a PulseAudio server of the test's own, whose default sink "privateoutput" stands for the
// desktop's output; the test changes it with pactl as the user would.
class tst_ProtectedRecordingOutputMuteWorkerPulse : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::shared_ptr<OutputMuteRecoveryJournal> m_journal;
    std::unique_ptr<ProtectedRecordingOutputMuteWorker> m_worker;

    QString pactl(QStringList arguments) const { return m_server->pactl(arguments); }
    bool muted(const QString& sink) const { return m_server->sinkMuted(sink) == true; }
    std::optional<JournalPhase> journalPhase() const {
        const QList<OutputMuteRecoveryJournal::Entry> entries = m_journal->load().entries;
        return entries.isEmpty() ? std::nullopt : std::optional(entries.constFirst().phase);
    }
    QUuid startCapture() {
        const QUuid id = QUuid::createUuid();
        TestSupport::await(m_worker->prepare({id, true, TessimarCore::AudioInputTransportClass::builtIn}));
        TestSupport::await(m_worker->completePostStartBarrier(id));
        m_worker->captureDidStart(id);
        return id;
    }

    // A loaded server may confirm a mute write later than the desktop's deadline, and a loaded disk may
    // take seconds to sync the journal's writes within a start; every other interval keeps its value.
    static RecordingOutputTiming timing() {
        RecordingOutputTiming timing;
        timing.muteCallbackDeadline = 5s;
        timing.initialProtectionDeadline = 30s;
        timing.postStartProtectionDeadline = 30s;
        return timing;
    }

    // The worker over the server, with a journal in the test's folder that makes its file calls through
    // `calls`.
    void makeWorker(
        OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live()) {
        m_worker.reset();
        m_journal = std::make_shared<OutputMuteRecoveryJournal>(
            m_folder->path() + QStringLiteral("/AudioRecovery"), std::move(calls));
        m_worker = std::make_unique<ProtectedRecordingOutputMuteWorker>(
            ProtectedRecordingOutputMuteWorker::Dependencies{
                std::make_shared<TessimarCore::PulseRecordingOutputSystem>(
                    std::make_shared<TessimarCore::PulseAudioConnection>(m_server->address())),
                m_journal,
                timing(),
                RecordingOutputClock::continuous(),
                {}});
    }

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<PrivateServer>(true);
        QVERIFY(m_server->isRunning());
        m_folder = std::make_unique<QTemporaryDir>();
        makeWorker();
    }
    void cleanup() {
        m_worker.reset();
        m_server.reset();
    }

    // Muted from the start until the settlement after the stop; the journal owes it meanwhile.
    void mutesTheDefaultSinkWhileRecording() {
        const QUuid id = startCapture();
        QVERIFY(muted(QStringLiteral("privateoutput")));
        QVERIFY(!muted(QStringLiteral("privatesink")));
        QCOMPARE(journalPhase(), std::optional(JournalPhase::owned));
        TestSupport::await(m_worker->captureDidStop(id));
        QTRY_VERIFY(!m_worker->operation());
        QVERIFY(!muted(QStringLiteral("privateoutput")));
        QCOMPARE(journalPhase(), std::nullopt);
    }

    // The user unmutes during capture: the worker stops protecting and leaves the sink alone.
    void aManualUnmuteStays() {
        const QUuid id = startCapture();
        pactl({QStringLiteral("set-sink-mute"), QStringLiteral("privateoutput"), QStringLiteral("0")});
        QTRY_VERIFY(!m_worker->operation());
        QVERIFY(!muted(QStringLiteral("privateoutput")));
        QCOMPARE(journalPhase(), std::nullopt);
        TestSupport::await(m_worker->captureDidStop(id));
        QVERIFY(!muted(QStringLiteral("privateoutput")));
    }

    // The other program's worker stopped while it held the journal's lock (a debugger, a frozen
    // session): a protected start waits for it only the lock's patience and then fails as one with
    // recovery blocked does, muting nothing and owing nothing, instead of waiting as long as the holder
    // stays stopped (here 8 s, after which it lets go). Once the lock is free the next start mutes.
    void aStoppedHolderOfTheJournalLockHoldsNoStart() {
        const QString folder = m_folder->path() + QStringLiteral("/AudioRecovery");
        QVERIFY(QDir().mkpath(folder));
        std::optional<CommonKit::FileLock> other =
            CommonKit::FileLock::acquire(folder + QLatin1Char('/') + OutputMuteRecoveryJournalLock::fileName);
        QVERIFY(other);
        std::atomic<bool> released = false;
        std::thread resumed([&other, &released] {
            std::this_thread::sleep_for(8s);
            other.reset();
            released = true;
        });
        const auto joined = qScopeGuard([&resumed] { resumed.join(); });

        QElapsedTimer waited;
        waited.start();
        const std::optional<RecordingOutputProtectionError> failure =
            TestSupport::awaitError<RecordingOutputProtectionError>(m_worker->prepare(
                {QUuid::createUuid(), true, TessimarCore::AudioInputTransportClass::builtIn}));
        const qint64 elapsed = waited.elapsed();
        QVERIFY2(elapsed < 5000, qPrintable(QStringLiteral("the start took %1 ms").arg(elapsed)));
        QVERIFY(failure);
        QCOMPARE(failure->code(), RecordingOutputProtectionError::Code::recoveryBlocked);
        QVERIFY(!m_worker->operation());
        QVERIFY(!muted(QStringLiteral("privateoutput")));

        QTRY_VERIFY_WITH_TIMEOUT(released.load(), 30'000);
        const QUuid id = startCapture();
        QVERIFY(muted(QStringLiteral("privateoutput")));
        TestSupport::await(m_worker->captureDidStop(id));
        QTRY_VERIFY(!m_worker->operation());
        QVERIFY(!muted(QStringLiteral("privateoutput")));
        QCOMPARE(journalPhase(), std::nullopt);
    }

    // An earlier run left the output muted and owed, and the journal takes no change now (a disk that is
    // full or read-only): a recording that asked for no protection records all the same, the output
    // stays as it is meanwhile, and recovery is tried again once something changes, which restores it.
    void aLeftoverObligationNeverBlocksAnUnprotectedRecording() {
        const auto renamesFail = std::make_shared<bool>(false);
        OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live();
        calls.rename = [renamesFail, rename = calls.rename](const char* from, const char* to) {
            if (*renamesFail) {
                errno = EROFS;
                return -1;
            }
            return rename(from, to);
        };
        makeWorker(calls);
        pactl({QStringLiteral("set-sink-mute"), QStringLiteral("privateoutput"), QStringLiteral("1")});
        m_journal->replaceEntries(
            {{QUuid::createUuid(), QStringLiteral("privateoutput"), RecordingOutputRouteProfile::standard,
              false, JournalPhase::owned, 1000, 0}});
        *renamesFail = true;

        const QUuid id = QUuid::createUuid();
        QVERIFY_THROWS_NO_EXCEPTION(TestSupport::await(
            m_worker->prepare({id, false, TessimarCore::AudioInputTransportClass::builtIn})));
        QVERIFY_THROWS_NO_EXCEPTION(TestSupport::await(m_worker->completePostStartBarrier(id)));
        m_worker->captureDidStart(id);
        QCOMPARE(m_worker->operation()->phase, RecordingOutputMuteWorker::Phase::capturing);
        QTRY_VERIFY_WITH_TIMEOUT(m_worker->unresolvedRecovery(), 30'000);
        QVERIFY(muted(QStringLiteral("privateoutput")));
        QCOMPARE(journalPhase(), std::optional(JournalPhase::owned));

        *renamesFail = false;
        // A new output shows up: the recovery's monitor tries again, beside the recording.
        const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                      QStringLiteral("sink_name=newoutput")});
        QVERIFY(!module.isEmpty());
        QVERIFY(m_server->waitForSinkMute(QStringLiteral("privateoutput"), false));
        QTRY_COMPARE_WITH_TIMEOUT(journalPhase(), std::nullopt, 30'000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_worker->unresolvedRecovery(), 30'000);
        QCOMPARE(m_worker->operation()->phase, RecordingOutputMuteWorker::Phase::capturing);
        QVERIFY_THROWS_NO_EXCEPTION(TestSupport::await(m_worker->captureDidStop(id)));
        QVERIFY(!m_worker->operation());
        m_worker.reset();
    }

    // Built-in audio on some machines names its bus "platform", which no route profile covers: asked to
    // pause other audio, the recording goes on without muting that output, and the worker says so.
    void anOutputOnABusNoProfileCoversRecordsUnmuted() {
        QVERIFY(!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                        QStringLiteral("sink_name=platformoutput"),
                        QStringLiteral("sink_properties=device.bus=platform")})
                     .isEmpty());
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("platformoutput")});
        QSignalSpy skipped(m_worker.get(), &RecordingOutputMuteWorker::protectionSkipped);
        const QUuid id = QUuid::createUuid();
        std::optional<RecordingBluetoothOutputContext> context;
        QVERIFY_THROWS_NO_EXCEPTION(context = TestSupport::await(m_worker->prepare(
                                        {id, true, TessimarCore::AudioInputTransportClass::builtIn})));
        QCOMPARE(context, std::optional(RecordingBluetoothOutputContext::absent()));
        // Told before prepare() returned.
        QCOMPARE(skipped.size(), 1);
        QCOMPARE(skipped.first().at(0).toUuid(), id);
        QCOMPARE(skipped.first().at(1).toString(), QStringLiteral("platformoutput"));
        QVERIFY_THROWS_NO_EXCEPTION(TestSupport::await(m_worker->completePostStartBarrier(id)));
        m_worker->captureDidStart(id);
        QCOMPARE(m_worker->operation()->phase, RecordingOutputMuteWorker::Phase::capturing);
        QVERIFY(!muted(QStringLiteral("platformoutput")));
        QCOMPARE(journalPhase(), std::nullopt);
        QVERIFY_THROWS_NO_EXCEPTION(TestSupport::await(m_worker->captureDidStop(id)));
        QVERIFY(!m_worker->operation());
        QVERIFY(!muted(QStringLiteral("platformoutput")));
        QCOMPARE(skipped.size(), 1);
    }

    // A new default sink during capture is muted in turn; both are given back after the stop.
    void followsTheDefaultSink() {
        const QUuid id = startCapture();
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("privatesink")});
        QVERIFY(m_server->waitForSinkMute(QStringLiteral("privatesink"), true));
        QVERIFY(muted(QStringLiteral("privateoutput")));
        QCOMPARE(m_journal->load().entries.size(), 2);
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("privateoutput")});
        TestSupport::await(m_worker->captureDidStop(id));
        QTRY_VERIFY_WITH_TIMEOUT(!m_worker->operation(), 10000);
        QVERIFY(!muted(QStringLiteral("privateoutput")));
        QVERIFY(!muted(QStringLiteral("privatesink")));
        QCOMPARE(journalPhase(), std::nullopt);
    }
};

ORVO_TEST_MAIN(tst_ProtectedRecordingOutputMuteWorkerPulse)
#include "tst_ProtectedRecordingOutputMuteWorkerPulse.moc"
