#include "OutputMuteWorkerFixture.h"

#include <Shared/OutputMute/JournalEntryRestorer.h>
#include <Shared/OutputMute/OutputStableStateProbes.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using Fixture = Testing::OutputMuteWorkerFixture;
using Entry = Fixture::Entry;
using Instant = Fixture::Instant;
using JournalPhase = Fixture::JournalPhase;
using Profile = RecordingOutputRouteProfile;
using State = std::optional<OutputStableStateProbes::StableOutputState>;

namespace {

enum class During { nothing, muteFlicker, rateChange, silentRateChange, deviceListChange };
enum class Revalidation { routeGone, otherRate, alreadyUnmuted };

const RecordingOutputRouteKey speakers{QStringLiteral("speakers"), Profile::standard};

template <typename T>
T answer(Fixture& f, QCoro::Task<T> task) {
    return *f.run(std::move(task)).state->value;
}

} // namespace

Q_DECLARE_METATYPE(During)
Q_DECLARE_METATYPE(Revalidation)

// The probes and restores that recovery runs before it touches a route, on the scripted outputs and the
// virtual clock.
class tst_OutputStableStateProbes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A hold that cannot end before the deadline gives up at once, without listening.
    void holdThatDoesNotFit() {
        Fixture f;
        const int listeners = f.system->listenerCount();
        f.system->lookups = 0;
        const State state = answer(
            f, f.worker->parts().probes->stableVisibleState(speakers, false, 500ms, f.clock->now() + 499ms));
        QVERIFY(!state);
        QCOMPARE(f.clock->now(), Fixture::start);
        QCOMPARE(f.system->lookups, 0);
        QCOMPARE(f.system->listenerCount(), listeners);
    }

    void hold_data() {
        QTest::addColumn<During>("during");
        QTest::addColumn<bool>("holds");
        QTest::addRow("a route that holds still holds") << During::nothing << true;
        QTest::addRow("a mute flicker between two samples fails it") << During::muteFlicker << false;
        QTest::addRow("a rate change fails it") << During::rateChange << false;
        QTest::addRow("a new signature unannounced fails it") << During::silentRateChange << false;
        QTest::addRow("a device-list change fails it") << During::deviceListChange << false;
    }
    // The watched hold: the same device, reading the expected mute, untouched for the whole duration.
    void hold() {
        QFETCH(During, during);
        QFETCH(bool, holds);
        Fixture f;
        // The monitor's route events reach the probes only while recovery watches.
        f.watchRecovery();
        const int listeners = f.system->listenerCount();
        const Instant began = f.clock->now();
        Fixture::Pending<State> probe =
            f.begin(f.worker->parts().probes->stableVisibleState(speakers, false, 500ms, began + 4s));
        f.clock->advanceBy(150ms);
        switch (during) {
        case During::nothing:
            break;
        case During::muteFlicker:
            f.system->setMutedByUser(1, true);
            f.system->setMutedByUser(1, false);
            break;
        case During::rateChange:
            f.system->changeRate(1, 44100);
            break;
        case During::silentRateChange:
            f.system->output(1).device.signature.sampleRate = 44100;
            break;
        case During::deviceListChange:
            f.system->addOutput({Fixture::System::standard(5, QStringLiteral("dock"))});
            break;
        }
        f.finish(probe);
        QCOMPARE(probe.state->value->has_value(), holds);
        if (holds) {
            QCOMPARE(f.clock->now(), began + 500ms);
            QVERIFY(!(*probe.state->value)->muted);
        }
        QCOMPARE(f.system->listenerCount(), listeners);
    }

    void departure_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("lookupsAnswer");
        QTest::addColumn<bool>("routeEventBetween");
        QTest::addColumn<bool>("departed");
        QTest::addRow("gone in both looks has departed") << false << true << false << true;
        QTest::addRow("a route event between the looks is not a departure") << false << true << true << false;
        QTest::addRow("a lookup that fails is not a departure") << false << false << false << false;
        QTest::addRow("a route still there has not departed") << true << true << false << false;
    }
    void departure() {
        QFETCH(bool, present);
        QFETCH(bool, lookupsAnswer);
        QFETCH(bool, routeEventBetween);
        QFETCH(bool, departed);
        Fixture f;
        f.watchRecovery();
        if (present)
            f.addHeadset(false);
        f.system->lookupsAnswer = lookupsAnswer;
        Fixture::Pending<bool> probe =
            f.begin(f.worker->parts().probes->confirmsStableDeparture(Fixture::headsetRoute()));
        f.clock->advanceBy(5ms);
        if (routeEventBetween)
            f.system->addOutput({Fixture::System::standard(5, QStringLiteral("dock"))});
        f.finish(probe);
        QCOMPARE(*probe.state->value, departed);
    }

    // A restore writes only while the journal still holds its entry as given: one that another writer
    // changed (the other program's worker) or removed meanwhile is left alone.
    void aRestoreOfAnEntryNoLongerInTheJournalDoesNotWrite() {
        Fixture f;
        f.system->output(1).muted = true;
        Entry entry{QUuid::createUuid(),
                    speakers.outputUID,
                    Profile::standard,
                    false,
                    JournalPhase::recoveryRequired,
                    0,
                    1};
        Entry changed = entry;
        changed.operationID = QUuid::createUuid();
        changed.phase = JournalPhase::owned;
        f.journal->replaceEntries({changed});
        QVERIFY(!answer(
            f, f.worker->parts().restorer->restoreStandardJournalEntry(entry, *f.system->defaultOutput())));
        QVERIFY(f.writes.isEmpty());
        QVERIFY(f.system->isMuted(1));
    }

    // A standard restore that cannot listen for its confirmation does not write.
    void standardRestoreWithoutAListener() {
        Fixture f;
        f.system->output(1).muted = true;
        f.system->muteListenersFail = true;
        const Entry entry{QUuid::createUuid(),
                          speakers.outputUID,
                          Profile::standard,
                          false,
                          JournalPhase::recoveryRequired,
                          0,
                          1};
        QVERIFY(!answer(
            f, f.worker->parts().restorer->restoreStandardJournalEntry(entry, *f.system->defaultOutput())));
        QVERIFY(f.writes.isEmpty());
    }

    // A write whose callback does not come within the confirmation deadline is not a restore, whatever a
    // read would show.
    void restoreWithoutACallback() {
        Fixture f;
        f.system->output(1).muted = true;
        f.system->writesNotify = false;
        const Entry entry{QUuid::createUuid(),
                          speakers.outputUID,
                          Profile::standard,
                          false,
                          JournalPhase::recoveryRequired,
                          0,
                          1};
        // As the pass leaves it before it restores.
        f.journal->replaceEntries({entry});
        const Instant began = f.clock->now();
        QVERIFY(!answer(
            f, f.worker->parts().restorer->restoreStandardJournalEntry(entry, *f.system->defaultOutput())));
        QCOMPARE(f.clock->now(), began + 300ms);
        QCOMPARE(f.writes.size(), 1);
        QVERIFY(!f.system->isMuted(1));
    }

    // A Bluetooth restore needs its 2 s hold before the pass deadline: with less left it gives up at once.
    void bluetoothRestoreWithoutTime() {
        Fixture f;
        f.addHeadset(true);
        const Entry entry{QUuid::createUuid(),
                          Fixture::headsetUID,
                          Profile::bluetoothClassicHighBandwidth,
                          false,
                          JournalPhase::recoveryRequired,
                          0,
                          1};
        f.journal->replaceEntries({entry});
        const int listeners = f.system->listenerCount();
        QVERIFY(!answer(f, f.worker->parts().restorer->restoreBluetoothJournalEntry(
                               entry, Fixture::headsetRoute(), f.clock->now() + 1999ms)));
        QCOMPARE(f.clock->now(), Fixture::start);
        QVERIFY(f.writes.isEmpty());
        QCOMPARE(f.system->listenerCount(), listeners);
        QCOMPARE(f.entries(), QList<Entry>{entry});
    }

    void bluetoothRevalidation_data() {
        QTest::addColumn<Revalidation>("change");
        QTest::addRow("the headset gone right after its hold") << Revalidation::routeGone;
        QTest::addRow("the headset on another rate right after its hold") << Revalidation::otherRate;
        QTest::addRow("the headset already unmuted right after its hold") << Revalidation::alreadyUnmuted;
    }
    // What the headset looks like just before the write is checked once more: any difference writes
    // nothing and leaves the journal alone.
    void bluetoothRevalidation() {
        QFETCH(Revalidation, change);
        Fixture f;
        f.addHeadset(true);
        const Entry entry{QUuid::createUuid(),
                          Fixture::headsetUID,
                          Profile::bluetoothClassicHighBandwidth,
                          false,
                          JournalPhase::recoveryRequired,
                          0,
                          1};
        f.journal->replaceEntries({entry});
        const Instant began = f.clock->now();
        int lookupsAfterTheHold = 0;
        f.system->onLookup = [&](const QString&) {
            // The hold's last sample looks up at its end; the re-validation is the next lookup.
            if (f.clock->now() < began + 2s || ++lookupsAfterTheHold != 2)
                return;
            switch (change) {
            case Revalidation::routeGone:
                f.system->output(3).device.uid = QStringLiteral("bluez:elsewhere");
                break;
            case Revalidation::otherRate:
                f.system->output(3).device.signature.sampleRate = 44100;
                break;
            case Revalidation::alreadyUnmuted:
                f.system->output(3).muted = false;
                break;
            }
        };
        QVERIFY(!answer(f, f.worker->parts().restorer->restoreBluetoothJournalEntry(
                               entry, Fixture::headsetRoute(), began + 4s)));
        QCOMPARE(lookupsAfterTheHold, 2);
        QVERIFY(f.writes.isEmpty());
        QCOMPARE(f.entries(), QList<Entry>{entry});
    }
};

ORVO_TEST_MAIN(tst_OutputStableStateProbes)
#include "tst_OutputStableStateProbes.moc"
