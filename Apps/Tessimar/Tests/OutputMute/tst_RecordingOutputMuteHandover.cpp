#include "OutputMuteWorkerFixture.h"

#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournalError.h>
#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using Code = RecordingOutputProtectionError::Code;
using Phase = RecordingOutputMuteWorker::Phase;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Instant = RecordingOutputClock::Instant;
using System = ScriptedRecordingOutputSystem;
using Entry = OutputMuteRecoveryJournal::Entry;

using Fixture = Testing::OutputMuteWorkerFixture;
template <typename T>
using Pending = Fixture::Pending<T>;

namespace {

const Instant start = Fixture::start;
const QString headsetUID = Fixture::headsetUID;

enum class Predecessor { unmutedByHand, restorationWriting };

} // namespace

Q_DECLARE_METATYPE(Predecessor)

// The protected output's hand-over from one recording to the next, its adoption after a restart, and the
// restorations that give it back: one at a time, superseded, at termination and by the user's hand.
class tst_RecordingOutputMuteHandover : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // The next recording takes the still-muted output over: its journal entry moves to the new operation
    // in place and the output is never unmuted in between.
    void nextRecordingTakesTheMuteOver() {
        Fixture f;
        const QUuid first = f.startCapture();
        f.run(f.worker->captureDidStop(first));
        const QUuid second = QUuid::createUuid();
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(second)));
        QVERIFY(prepared.state->value);
        QCOMPARE(f.worker->operation()->id, second);
        QCOMPARE(f.phase(), std::optional(Phase::prepared));
        QVERIFY(f.worker->operation()->routeTransitionObserved);
        QCOMPARE(f.writes.size(), 1);
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(f.entries().constFirst().operationID, second);
        QCOMPARE(f.entries().constFirst().phase, JournalPhase::owned);

        f.clock->advanceBy(1s); // the first recording's settlement was cancelled
        QVERIFY(f.system->isMuted(1));
    }

    // When the journal does not hold the predecessor's obligation under its name, the hand-over is
    // refused and the predecessor restored.
    void takeoverWithAForeignJournalEntry() {
        Fixture f;
        const QUuid first = f.startCapture();
        f.run(f.worker->captureDidStop(first));
        OutputMuteRecoveryJournal::Entry entry = f.entries().constFirst();
        entry.operationID = QUuid::createUuid();
        f.journal->replaceEntries({entry});
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(QUuid::createUuid())));
        QCOMPARE(prepared.errorCode(), std::optional(Code::recoveryBlocked));
        QVERIFY(!f.system->isMuted(1));
    }

    void recoveryStatusByJournalSize_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<RecordingOutputRecoveryStatus>("status");
        QTest::addRow("a full journal of outputs not present blocks by capacity")
            << 32 << RecordingOutputRecoveryStatus::capacityBlocked;
        QTest::addRow("one entry fewer offers nothing") << 31 << RecordingOutputRecoveryStatus::none;
    }
    void recoveryStatusByJournalSize() {
        QFETCH(int, entries);
        QFETCH(RecordingOutputRecoveryStatus, status);
        Fixture f;
        QList<OutputMuteRecoveryJournal::Entry> list;
        for (int index = 0; index < entries; ++index)
            list.append({QUuid::createUuid(), QStringLiteral("gone-%1").arg(index),
                         RecordingOutputRouteProfile::standard, false, JournalPhase::recoveryRequired, 0, 0});
        f.journal->replaceEntries(list);
        const Pending<RecordingOutputRecoveryStatus> answer = f.run(f.worker->recoveryStatus());
        QCOMPARE(*answer.state->value, status);
    }

    // The user's "restore now" leaves a live recording alone.
    void restoreNowDuringCapture() {
        Fixture f;
        f.startCapture();
        f.run(f.worker->restoreConfirmedCaptureImmediately());
        QVERIFY(f.system->isMuted(1));
        QCOMPARE(f.phase(), std::optional(Phase::capturing));
    }

    // A restoration asked for while another runs waits for it, then runs again for what the first left:
    // here an unmute the first could not confirm (no callback), which the second finds done.
    void restorationsRunOneAtATime() {
        Fixture f;
        const QUuid id = f.startCapture();
        f.run(f.worker->captureDidStop(id));
        f.system->writesNotify = false;
        Pending<void> first = f.begin(f.worker->restoreConfirmedCaptureImmediately());
        Pending<void> second = f.begin(f.worker->restoreConfirmedCaptureImmediately());
        f.finish(first);
        f.finish(second);
        QCOMPARE(f.restorationWaits, QList<QUuid>{id});
        QCOMPARE(f.writes.size(), 2);
        QVERIFY(!f.system->isMuted(1));
        QVERIFY(!f.worker->operation());
        QVERIFY(f.entries().isEmpty());
        QVERIFY(!f.worker->unresolvedRecovery());
    }

    // Quitting during capture gives the output back at once, without the settlement's pause.
    void terminationRestoresAtOnce() {
        Fixture f;
        const QUuid id = f.startCapture();
        const Instant quitAt = f.clock->now();
        f.run(f.worker->finishForTermination(id));
        QVERIFY(!f.system->isMuted(1));
        QCOMPARE(f.writes.constLast().at, quitAt + 10ms);
        QVERIFY(!f.worker->operation());
        QVERIFY(f.entries().isEmpty());
    }

    void adoption_data() {
        QTest::addColumn<bool>("muteChangesMeanwhile");
        QTest::addRow("a muted headset another operation owes is taken over without a write") << false;
        QTest::addRow("a mute change during the take-over's pause fails it and writes nothing") << true;
    }
    // A headset still muted for an earlier operation is adopted: its journal entry moves to the new
    // operation as it stands, and nothing is written to the output.
    void adoption() {
        QFETCH(bool, muteChangesMeanwhile);
        Fixture f;
        f.system->addOutput({System::bluetooth(3, headsetUID), true});
        f.system->setDefault(3);
        const Entry owed{QUuid::createUuid(),
                         headsetUID,
                         RecordingOutputRouteProfile::bluetoothClassicHighBandwidth,
                         false,
                         JournalPhase::recoveryRequired,
                         1000,
                         3};
        f.journal->replaceEntries({owed});
        const QUuid id = QUuid::createUuid();
        Pending<RecordingBluetoothOutputContext> prepared = f.begin(f.worker->prepare(Fixture::request(id)));
        if (muteChangesMeanwhile) {
            f.clock->advanceTo(start + 5ms);
            f.system->setMutedByUser(3, false);
            f.system->setMutedByUser(3, true);
        }
        f.finish(prepared);
        QVERIFY(f.writes.isEmpty());
        QVERIFY(f.system->isMuted(3));
        if (muteChangesMeanwhile) {
            QCOMPARE(prepared.errorCode(), std::optional(Code::muteBarrierFailed));
            QCOMPARE(f.entries(), QList<Entry>{owed});
            return;
        }
        QVERIFY(prepared.state->value);
        Entry adopted = owed;
        adopted.operationID = id;
        adopted.phase = JournalPhase::owned;
        QCOMPARE(f.entries(), QList<Entry>{adopted});
        const RecordingOutputOperation::OwnedOutput* owned = f.worker->operation()->findOwned(
            {headsetUID, RecordingOutputRouteProfile::bluetoothClassicHighBandwidth});
        QVERIFY(owned);
        QVERIFY(!owned->originalMuted);
        QCOMPARE(owned->acquiredAt, owed.acquiredAt);
    }

    void postStartManualOverride_data() {
        QTest::addColumn<bool>("unmutedByHand");
        QTest::addRow("an unmute by hand while the post-start barrier runs lets the recording go on") << true;
        QTest::addRow("a failed barrier with nobody's unmute fails after the override wait") << false;
    }
    // The post-start barrier fails on an owned output that no longer reads muted; for up to the
    // confirmation deadline it waits for the user's unmute to be confirmed, which ends the protection.
    void postStartManualOverride() {
        QFETCH(bool, unmutedByHand);
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        const QUuid id = QUuid::createUuid();
        QVERIFY(f.run(f.worker->prepare(Fixture::request(id))).state->value);
        if (unmutedByHand)
            f.system->setMutedByUser(1, false);
        else
            f.system->output(1).muteReadable = false;
        const Instant barrierAt = f.clock->now();
        const Pending<void> barrier = f.run(f.worker->completePostStartBarrier(id));
        if (unmutedByHand) {
            QCOMPARE(barrier.errorCode(), std::nullopt);
            QVERIFY(!barrier.state->error);
            QVERIFY(!f.worker->operation());
            QVERIFY(f.entries().isEmpty());
            QVERIFY(!f.system->isMuted(1));
            QVERIFY(log->countContaining(
                        QStringLiteral("Output mute recovery completed reason=manual_unmute")) == 1);
        } else {
            QCOMPARE(barrier.errorCode(), std::optional(Code::muteBarrierFailed));
            QCOMPARE(f.clock->now(), barrierAt + 300ms);
        }
        QCOMPARE(f.writes.size(), 1);
    }

    void predecessorGivenBackFirst_data() {
        QTest::addColumn<Predecessor>("predecessor");
        QTest::addColumn<QString>("reason");
        QTest::addRow("its mute was taken back by hand")
            << Predecessor::unmutedByHand << QStringLiteral("manual_override_before_transfer");
        QTest::addRow("its restoration already began writing: the start waits for it")
            << Predecessor::restorationWriting << QStringLiteral("capture_stopped");
    }
    // A predecessor whose mute no longer holds, or whose restoration has begun writing, is not taken
    // over: it is given back first (by the start, or by the restoration the start waits for), and the
    // next recording mutes afresh.
    void predecessorGivenBackFirst() {
        QFETCH(Predecessor, predecessor);
        QFETCH(QString, reason);
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        const QUuid first = f.startCapture();
        f.run(f.worker->captureDidStop(first));
        if (predecessor == Predecessor::unmutedByHand) {
            f.system->setMutedByUser(1, false);
        } else {
            // The unmute goes out unconfirmed, so the restoration is still writing when the next start comes.
            f.system->writesNotify = false;
            f.clock->runUntil([&] { return f.writes.size() == 2; }, f.clock->now() + 1s);
            f.system->writesNotify = true;
        }
        const QUuid second = QUuid::createUuid();
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(second)));
        QVERIFY(prepared.state->value);
        QVERIFY(log->contains(QStringLiteral("Output mute recovery completed reason=") + reason +
                              QStringLiteral(" unresolved=0 status=none")));
        QCOMPARE(f.worker->operation()->id, second);
        QVERIFY(f.system->isMuted(1));
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(f.entries().constFirst().operationID, second);
        QCOMPARE(f.restorationWaits,
                 predecessor == Predecessor::restorationWriting ? QList<QUuid>{first} : QList<QUuid>{});
    }

    // Evidence set aside between the hand-over's two reads of the journal blocks its write: the start
    // fails with the journal's refusal, the predecessor's entry is left as it was and its mute given back.
    void quarantineBetweenTheTransfersReads() {
        int listings = -1; // counting once the next start begins
        OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live();
        calls.listNames = [&listings, list = calls.listNames](const QString& directory,
                                                              const QString& prefix) {
            // The first read lists the folder before and after reading the file; the second read's
            // first listing finds the quarantined journal.
            if (listings >= 0 && ++listings == 3) {
                QFile quarantined(directory + QLatin1Char('/') + prefix + QStringLiteral("meanwhile.json"));
                quarantined.open(QIODevice::WriteOnly);
            }
            return list(directory, prefix);
        };
        Fixture f(calls);
        const QUuid first = f.startCapture();
        f.run(f.worker->captureDidStop(first));
        const QList<Entry> owed = f.entries();
        listings = 0;
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(QUuid::createUuid())));
        listings = -1;
        QVERIFY(prepared.state->error);
        try {
            std::rethrow_exception(prepared.state->error);
        } catch (const OutputMuteRecoveryJournalError& error) {
            QCOMPARE(error.code(), OutputMuteRecoveryJournalError::Code::protectedCaptureBlocked);
        } catch (...) {
            QFAIL("not the journal's refusal");
        }
        QCOMPARE(f.entries(), owed);
        QVERIFY(!f.system->isMuted(1));
        QVERIFY(f.worker->unresolvedRecovery());
    }

    // A headset given back to the journal at the stop is still owed while the restoration's recovery pass
    // probes it; the next recording takes the operation over meanwhile. The restoration then finds itself
    // superseded and changes nothing; the headset is never unmuted in between.
    void restorationSupersededDuringItsPass() {
        const auto log = TestSupport::CapturingLog::install();
        Fixture f;
        f.addHeadset(false);
        f.system->setDefault(3);
        const QUuid first = f.startCapture();
        const Instant stoppedAt = f.clock->now();
        f.run(f.worker->captureDidStop(first));
        f.clock->advanceTo(stoppedAt + 10ms + 150ms + 5ms); // the pass probes the headset
        QCOMPARE(f.phase(), std::optional(Phase::restoring));
        const QUuid second = QUuid::createUuid();
        const Pending<RecordingBluetoothOutputContext> prepared =
            f.run(f.worker->prepare(Fixture::request(second)));
        QVERIFY(prepared.state->value);
        f.clock->runUntil(
            [&] {
                return log->contains(
                    QStringLiteral("Output mute recovery superseded reason=capture_stopped"));
            },
            f.clock->now() + 5s);
        QVERIFY(log->contains(QStringLiteral("Output mute recovery superseded reason=capture_stopped")));
        QCOMPARE(f.worker->operation()->id, second);
        QCOMPARE(f.phase(), std::optional(Phase::prepared));
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(f.entries().constFirst().operationID, second);
        QCOMPARE(f.entries().constFirst().phase, JournalPhase::owned);
        QVERIFY(f.system->isMuted(3));
        QCOMPARE(f.writes.size(), 1);
    }
};

ORVO_TEST_MAIN(tst_RecordingOutputMuteHandover)
#include "tst_RecordingOutputMuteHandover.moc"
