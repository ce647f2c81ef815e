#include "KeyboardSessionFixture.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeLifetimes.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlOutcomeStore.h>
#include <TessimarCore/Services/KeyboardSession/CaptureSignalSlots.h>
#include <TessimarCore/Services/KeyboardSession/CaptureTerminalMailbox.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardRecordingSlots.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionKeys.h>
#include <TessimarCore/Services/KeyboardSession/KeyboardSessionLock.h>
#include <TessimarCore/Services/KeyboardSession/StartupCancellationFence.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
using Lifetimes = CaptureControlOutcomeLifetimes;
using Fence = KeyboardLaunchCaptureSessionFenceRecord;
using Recovery = CaptureControlColdLaunchRecoveryResult;
namespace Keys = KeyboardSessionKeys;

namespace {

const QDateTime now(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);

Fence fenceAt(qint64 ageMs, Fence::State state = Fence::Armed{}, std::optional<qint64> acceptedAgeMs = {}) {
    Fence record{std::nullopt, QUuid::createUuid(), now.addMSecs(-ageMs), std::nullopt, state};
    if (acceptedAgeMs)
        record.captureAcceptedAt = now.addMSecs(-*acceptedAgeMs);
    return record;
}

// A tombstone with its mailbox entry, committed `ageMs` ago.
CaptureControlOutcomeDocument committedAt(qint64 ageMs) {
    CaptureControlOutcomeDocument document;
    Fence tombstone = fenceAt(ageMs, Fence::TerminalCommitted{});
    CaptureControlTerminalEntry entry;
    entry.state.sessionId = tombstone.sessionId;
    entry.state.status = CaptureSessionState::Status::completed;
    entry.committedAt = now.addMSecs(-ageMs);
    document.fenceRecords.push_back(tombstone);
    document.terminalEntries.push_back(entry);
    return document;
}

ino_t inodeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

} // namespace

class tst_CaptureControlOutcomeLifetimes : public QObject {
    Q_OBJECT

    ManualClock m_clock;

    static std::optional<CaptureControlOutcomeDocument> lockedLoad(ContinuousDictationStore& store,
                                                                   const QDateTime& at) {
        return store.captureControlLock()
            .run(CaptureControlLockAcquisition::blocking,
                 [&] { return store.outcome().loadCaptureControlOutcomeUnlocked(at); })
            .value_or(std::nullopt);
    }
    static QString statePath(ContinuousDictationStore& store) {
        return *store.container() + QStringLiteral("/capture_control_outcome_v1.json");
    }

private Q_SLOTS:
    void rebase_data() {
        QTest::addColumn<qint64>("aheadMs");
        QTest::addColumn<std::optional<qint64>>("shiftMs");
        QTest::addRow("the latest instant 5 s ahead is left alone")
            << qint64(5000) << std::optional<qint64>();
        QTest::addRow("5.001 s ahead moves back by 5.001 s") << qint64(5001) << std::optional<qint64>(5001);
        QTest::addRow("an hour ahead moves back by an hour")
            << qint64(3600000) << std::optional<qint64>(3600000);
        QTest::addRow("in the past is left alone") << qint64(-1000) << std::optional<qint64>();
    }

    void rebase() {
        QFETCH(qint64, aheadMs);
        QFETCH(std::optional<qint64>, shiftMs);
        CaptureControlOutcomeDocument document;
        document.fenceRecords.push_back(fenceAt(-aheadMs + 2000, Fence::Armed{}, -aheadMs));
        document.fenceRecords.push_back(
            fenceAt(-aheadMs + 30000, Fence::Cancelled{Fence::Reason::startupTimedOut}));
        const CaptureControlOutcomeDocument before = document;
        const std::optional<std::chrono::milliseconds> shift = Lifetimes::rebaseClockRollback(document, now);
        QCOMPARE(shift ? std::optional(shift->count()) : std::nullopt, shiftMs);
        if (!shiftMs) {
            QCOMPARE(document, before);
            return;
        }
        QCOMPARE(*document.fenceRecords[0].captureAcceptedAt, now); // the latest instant is now
        for (std::size_t index = 0; index < 2; ++index)
            QCOMPARE(document.fenceRecords[index].createdAt.msecsTo(before.fenceRecords[index].createdAt),
                     *shiftMs);
        QCOMPARE(document.fenceRecords[0].sessionId, before.fenceRecords[0].sessionId);
    }

    void anEmptyDocumentHasNothingToRebase() {
        CaptureControlOutcomeDocument document;
        QVERIFY(!Lifetimes::rebaseClockRollback(document, now));
        Lifetimes::pruneExpiredRecords(document, now);
        QCOMPARE(document, CaptureControlOutcomeDocument::empty());
    }

    void pruning_data() {
        QTest::addColumn<CaptureControlOutcomeDocument>("document");
        QTest::addColumn<int>("fencesLeft");
        QTest::addColumn<int>("entriesLeft");
        const auto alone = [](Fence fence) {
            CaptureControlOutcomeDocument document;
            document.fenceRecords.push_back(fence);
            return document;
        };
        QTest::addRow("an unaccepted arm 89.999 s old stays") << alone(fenceAt(89999)) << 1 << 0;
        QTest::addRow("an unaccepted arm 90 s old goes") << alone(fenceAt(90000)) << 0 << 0;
        QTest::addRow("an accepted arm stays 43,199 s after its acceptance")
            << alone(fenceAt(50000000, Fence::Armed{}, 43199000)) << 1 << 0;
        QTest::addRow("an accepted arm goes 43,200 s after its acceptance")
            << alone(fenceAt(50000000, Fence::Armed{}, 43200000)) << 0 << 0;
        QTest::addRow("a cancelled fence goes after 90 s")
            << alone(fenceAt(90000, Fence::Cancelled{Fence::Reason::startupDismissed})) << 0 << 0;
        QTest::addRow("a tombstone alone goes after 90 s")
            << alone(fenceAt(90000, Fence::TerminalCommitted{})) << 0 << 0;
        QTest::addRow("a fence whose session keeps an entry stays at any age")
            << committedAt(43199999) << 1 << 1;
        QTest::addRow("an entry committed 43,200 s ago goes, and its tombstone with it")
            << committedAt(43200000) << 0 << 0;
        QTest::addRow("a fence dated in the future stays") << alone(fenceAt(-600000)) << 1 << 0;
    }

    void pruning() {
        QFETCH(CaptureControlOutcomeDocument, document);
        QFETCH(int, fencesLeft);
        QFETCH(int, entriesLeft);
        Lifetimes::pruneExpiredRecords(document, now);
        QCOMPARE(int(document.fenceRecords.size()), fencesLeft);
        QCOMPARE(int(document.terminalEntries.size()), entriesLeft);
    }

    void pruningKeepsTheOrder() {
        CaptureControlOutcomeDocument document;
        const Fence first = fenceAt(1000);
        const Fence second = fenceAt(95000);
        const Fence third = fenceAt(2000);
        document.fenceRecords = {first, second, third};
        Lifetimes::pruneExpiredRecords(document, now);
        QCOMPARE(document.fenceRecords, std::vector<Fence>({first, third}));
    }

    void theFirstLockedLoadInitialises() {
        const auto store = makeStore(QStringLiteral("first-load"), m_clock);
        store->defaults().set(QByteArray("legacy"), QLatin1String(Keys::startupCancellationFenceLedger));
        store->defaults().set(QByteArray("legacy"), QLatin1String(Keys::captureSessionTerminalMailbox));
        QCOMPARE(lockedLoad(*store, m_clock.now()), CaptureControlOutcomeDocument::empty());
        QVERIFY(QFileInfo::exists(statePath(*store)));
        QVERIFY(!store->defaults().contains(QLatin1String(Keys::startupCancellationFenceLedger)));
        QVERIFY(!store->defaults().contains(QLatin1String(Keys::captureSessionTerminalMailbox)));
        const ino_t inode = inodeOf(statePath(*store));
        store->defaults().set(QByteArray("legacy"), QLatin1String(Keys::startupCancellationFenceLedger));
        QCOMPARE(lockedLoad(*store, m_clock.now()), CaptureControlOutcomeDocument::empty());
        QCOMPARE(inodeOf(statePath(*store)), inode); // neither rewritten
        QVERIFY(store->defaults().contains(QLatin1String(Keys::startupCancellationFenceLedger)));
    }

    void aRollbackFoundAtLoadIsStored() {
        const auto store = makeStore(QStringLiteral("rollback"), m_clock);
        const QUuid session = QUuid::createUuid();
        QCOMPARE(store->startupFence().armStartupCancellation(session, std::nullopt, m_clock.now()),
                 StartupCancellationArmResult::armed);
        const QDateTime earlier = m_clock.now().addMSecs(-5001);
        const auto log = TestSupport::CapturingLog::install();
        const std::optional<CaptureControlOutcomeDocument> loaded = lockedLoad(*store, earlier);
        TestSupport::CapturingLog::uninstall();
        QVERIFY(loaded);
        QCOMPARE(loaded->fenceRecords.at(0).createdAt, earlier);
        QCOMPARE(log->count(QStringLiteral("Capture-control clock rollback rebased: shiftMs=5001")), 1);
        QCOMPARE(CaptureControlOutcomeFile(statePath(*store)).loadReadOnlySnapshot(), *loaded);
    }

    void aRollbackThatCannotBeStoredGivesNothing() {
        bool failWrites = false;
        const auto store =
            makeStore(QStringLiteral("rollback-fails"), m_clock,
                      [&](ContinuousDictationStore::Configuration& configuration) {
                          configuration.outcomeWriteFault = [&](DurableFile::WriteStage) {
                              if (failWrites)
                                  throw DurableFile::IOFailure(DurableFile::IOStage::write, EIO);
                          };
                      });
        store->startupFence().armStartupCancellation(QUuid::createUuid(), std::nullopt, m_clock.now());
        failWrites = true;
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!lockedLoad(*store, m_clock.now().addSecs(-60)));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("Capture-control outcome commit failed: stateWriteFailed")), 1);
        QCOMPARE(log->count(QStringLiteral(
                     "event=captureControlPersistenceFailed artifact=state stage=write code=5")),
                 1);
    }

    void coldLaunchRecovery_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("externalLaunch");
        QTest::addColumn<Recovery>("result");
        QTest::addColumn<bool>("stateAfter");
        QTest::addRow("both files: nothing to recover") << "both" << false << Recovery::notNeeded << true;
        QTest::addRow("neither file: nothing to recover")
            << "neither" << false << Recovery::notNeeded << false;
        QTest::addRow("the marker alone, nothing live: recovered")
            << "marker" << false << Recovery::recovered << true;
        QTest::addRow("a pending external launch")
            << "marker" << true << Recovery::unsafeLiveEvidence << false;
        QTest::addRow("a pending start signal")
            << "marker start" << false << Recovery::unsafeLiveEvidence << false;
        QTest::addRow("a stop request of any bytes")
            << "marker stop request" << false << Recovery::unsafeLiveEvidence << false;
        QTest::addRow("a recording with a capture session")
            << "marker capturing" << false << Recovery::unsafeLiveEvidence << false;
        QTest::addRow("a recording without a capture session is no evidence")
            << "marker recording" << false << Recovery::recovered << true;
        QTest::addRow("a text under a signal key is no evidence")
            << "marker text" << false << Recovery::recovered << true;
    }

    void coldLaunchRecovery() {
        QFETCH(QString, situation);
        QFETCH(bool, externalLaunch);
        QFETCH(Recovery, result);
        QFETCH(bool, stateAfter);
        const auto store = makeStore(QStringLiteral("recovery"), m_clock);
        if (situation != QLatin1String("neither"))
            QVERIFY(lockedLoad(*store, m_clock.now()));
        if (situation.startsWith(QLatin1String("marker")))
            QVERIFY(QFile::remove(statePath(*store)));
        if (situation.endsWith(QLatin1String("start")))
            store->defaults().set(QByteArray("{}"), QLatin1String(Keys::captureStartSignal));
        if (situation.endsWith(QLatin1String("stop request")))
            store->defaults().set(QByteArray("?"), QLatin1String(Keys::stopRequest));
        if (situation.endsWith(QLatin1String("capturing")) || situation.endsWith(QLatin1String("recording")))
            store->recording().startRecording(false, false);
        if (situation.endsWith(QLatin1String("capturing")))
            store->captureSignals().updateCaptureSessionInfo(QUuid::createUuid(), m_clock.now());
        if (situation.endsWith(QLatin1String("text")))
            store->defaults().set(QStringLiteral("start"), QLatin1String(Keys::captureCancelSignal));

        if (situation.startsWith(QLatin1String("marker"))) {
            const auto log = TestSupport::CapturingLog::install();
            QVERIFY(!lockedLoad(*store, m_clock.now()));
            TestSupport::CapturingLog::uninstall();
            QCOMPARE(log->count(QStringLiteral(
                         "Capture-control outcome unavailable: stateMissingAfterInitialization")),
                     1);
        }
        const auto log = TestSupport::CapturingLog::install();
        QCOMPARE(store->outcome().recoverCaptureControlAfterContainingAppColdLaunch(externalLaunch), result);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(QFileInfo::exists(statePath(*store)), stateAfter);
        QCOMPARE(log->count(
                     QStringLiteral("Recovered marker-only capture-control state during containing-app cold "
                                    "launch")),
                 result == Recovery::recovered ? 1 : 0);
        QCOMPARE(
            log->count(QStringLiteral("Skipped capture-control cold-launch recovery because live evidence "
                                      "remains")),
            result == Recovery::unsafeLiveEvidence ? 1 : 0);
        if (result == Recovery::recovered)
            QCOMPARE(lockedLoad(*store, m_clock.now()), CaptureControlOutcomeDocument::empty());
    }
};

ORVO_TEST_MAIN(tst_CaptureControlOutcomeLifetimes)
#include "tst_CaptureControlOutcomeLifetimes.moc"
