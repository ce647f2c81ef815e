#include "OutputMuteWorkerFixture.h"

#include <Shared/OutputMute/OutputMuteRecovery.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using Fixture = Testing::OutputMuteWorkerFixture;
using Entry = Fixture::Entry;
using JournalPhase = Fixture::JournalPhase;
using Profile = RecordingOutputRouteProfile;
using Result = RecordingOutputRecoveryAttemptResult;

namespace {

// What the pass finds of an entry's output.
enum class Seen { absent, recorded, muted, unreadable };

const QString speakersUID = QStringLiteral("speakers");

Entry owed(const QString& uid, Profile profile, JournalPhase phase) {
    return Entry{QUuid::createUuid(), uid, profile, false, phase, 1000, 0};
}

RecoveryAttempt recover(Fixture& f, std::optional<QUuid> excluding = std::nullopt, bool force = false) {
    Fixture::Pending<RecoveryAttempt> pass =
        f.run(f.worker->parts().recovery->recoverJournalEntries(excluding, force));
    return *pass.state->value;
}

QList<bool> written(const Fixture& f) {
    QList<bool> values;
    for (const Fixture::Write& write : f.writes)
        values.append(write.muted);
    return values;
}

} // namespace

Q_DECLARE_METATYPE(Seen)

// The recovery pass over a real journal, with the scripted outputs on the virtual clock. Every entry was
// left by an operation that is gone, with the output unmuted before it.
class tst_OutputMuteRecoveryPass : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transitions_data() {
        QTest::addColumn<bool>("bluetooth");
        QTest::addColumn<JournalPhase>("phase");
        QTest::addColumn<Seen>("seen");
        QTest::addColumn<bool>("notifies");
        QTest::addColumn<bool>("force");
        QTest::addColumn<std::optional<JournalPhase>>("after"); // empty: the entry goes
        QTest::addColumn<qint64>("retryAfter");
        QTest::addColumn<QList<bool>>("writes");

        const auto standard = [](const char* name, JournalPhase phase, Seen seen, bool notifies,
                                 std::optional<JournalPhase> after, qint64 retry, QList<bool> writes) {
            QTest::addRow("%s", name)
                << false << phase << seen << notifies << false << after << retry << writes;
        };
        standard("a standard output that is unplugged keeps its entry", JournalPhase::owned, Seen::absent,
                 true, JournalPhase::owned, 0, {});
        standard("a standard output back in its recorded state is let go", JournalPhase::owned,
                 Seen::recorded, true, std::nullopt, 0, {});
        standard("a standard output still muted is restored and let go", JournalPhase::owned, Seen::muted,
                 true, std::nullopt, 0, {false});
        standard("an unconfirmed standard restore keeps its entry with one attempt more", JournalPhase::owned,
                 Seen::muted, false, JournalPhase::recoveryRequired, 1, {false});
        standard("a standard output whose mute cannot be read keeps its entry",
                 JournalPhase::recoveryRequired, Seen::unreadable, true, JournalPhase::recoveryRequired, 0,
                 {});

        const auto headset = [](const char* name, JournalPhase phase, Seen seen, bool force,
                                std::optional<JournalPhase> after, qint64 retry, QList<bool> writes) {
            QTest::addRow("%s", name) << true << phase << seen << true << force << after << retry << writes;
        };
        headset("a restored headset that left is awaited back", JournalPhase::restoredAwaitingDeparture,
                Seen::absent, false, JournalPhase::restoredAwaitingReactivation, 0, {});
        headset("a restored headset still in its recorded state is left as it is",
                JournalPhase::restoredAwaitingDeparture, Seen::recorded, false,
                JournalPhase::restoredAwaitingDeparture, 0, {});
        headset("a restored headset muted again is left to the user", JournalPhase::restoredAwaitingDeparture,
                Seen::muted, false, JournalPhase::restoredAwaitingDeparture, 0, {});
        headset("the user's restore gives a restored headset muted again back",
                JournalPhase::restoredAwaitingDeparture, Seen::muted, true,
                JournalPhase::restoredAwaitingDeparture, 1, {false});
        headset("a headset awaited back that is still away keeps its entry",
                JournalPhase::restoredAwaitingReactivation, Seen::absent, false,
                JournalPhase::restoredAwaitingReactivation, 0, {});
        headset("a headset back in its recorded state is let go", JournalPhase::restoredAwaitingReactivation,
                Seen::recorded, false, std::nullopt, 0, {});
        headset("a headset back muted is restored again", JournalPhase::restoredAwaitingReactivation,
                Seen::muted, false, JournalPhase::restoredAwaitingDeparture, 1, {false});
        headset("a headset left muted that is away keeps its entry", JournalPhase::owned, Seen::absent, false,
                JournalPhase::owned, 0, {});
        headset("a headset left muted is restored once it held still", JournalPhase::owned, Seen::muted,
                false, JournalPhase::restoredAwaitingDeparture, 1, {false});
        headset("a headset already in its recorded state is confirmed there", JournalPhase::mutationStarted,
                Seen::recorded, false, JournalPhase::restoredAwaitingDeparture, 0, {});
        headset("a headset whose mute cannot be read keeps its entry", JournalPhase::recoveryRequired,
                Seen::unreadable, false, JournalPhase::recoveryRequired, 0, {});
    }
    // What one pass makes of one entry: the entry after it, the writes to its output, and the result.
    void transitions() {
        QFETCH(bool, bluetooth);
        QFETCH(JournalPhase, phase);
        QFETCH(Seen, seen);
        QFETCH(bool, notifies);
        QFETCH(bool, force);
        QFETCH(std::optional<JournalPhase>, after);
        QFETCH(qint64, retryAfter);
        QFETCH(QList<bool>, writes);
        Fixture f;
        std::uint32_t output = 1;
        if (bluetooth && seen != Seen::absent) {
            f.addHeadset(seen == Seen::muted);
            f.system->setDefault(3);
            output = 3;
        }
        if (!bluetooth && seen == Seen::muted)
            f.system->output(1).muted = true;
        if (seen == Seen::unreadable)
            f.system->output(output).muteReadable = false;
        f.system->writesNotify = notifies;
        const QString uid = bluetooth ? Fixture::headsetUID
                                      : (seen == Seen::absent ? QStringLiteral("unplugged") : speakersUID);
        const Profile profile = bluetooth ? Profile::bluetoothClassicHighBandwidth : Profile::standard;
        const Entry entry = owed(uid, profile, phase);
        f.journal->replaceEntries({entry});

        const RecoveryAttempt attempt = recover(f, std::nullopt, force);
        QCOMPARE(written(f), writes);
        if (!after) {
            QVERIFY(f.entries().isEmpty());
            QCOMPARE(attempt.result, Result::resolved);
            return;
        }
        Entry expected = entry;
        expected.phase = *after;
        expected.retryCount = retryAfter;
        QCOMPARE(f.entries(), QList<Entry>{expected});
        QCOMPARE(attempt.result, Result::unresolved);
        QCOMPARE(attempt.unresolvedKeys, (QSet<RecordingOutputRouteKey>{{uid, profile}}));
    }

    // The entries of the operation the caller excludes stay as they are, and their routes are owed.
    void excludedEntriesStay() {
        Fixture f;
        f.system->output(1).muted = true;
        const Entry entry = owed(speakersUID, Profile::standard, JournalPhase::owned);
        f.journal->replaceEntries({entry});
        const RecoveryAttempt attempt = recover(f, entry.operationID);
        QCOMPARE(f.entries(), QList<Entry>{entry});
        QVERIFY(f.writes.isEmpty());
        QCOMPARE(attempt.result, Result::unresolved);
        QCOMPARE(attempt.unresolvedKeys, (QSet<RecordingOutputRouteKey>{{speakersUID, Profile::standard}}));
    }

    void preparedEntriesGo_data() {
        QTest::addColumn<bool>("bluetooth");
        QTest::addRow("a standard one") << false;
        QTest::addRow("a headset's") << true;
    }
    // An entry that never reached a mute write is let go without a look at its output.
    void preparedEntriesGo() {
        QFETCH(bool, bluetooth);
        Fixture f;
        f.addHeadset(true);
        f.system->output(1).muted = true;
        f.journal->replaceEntries(
            {bluetooth
                 ? owed(Fixture::headsetUID, Profile::bluetoothClassicHighBandwidth, JournalPhase::prepared)
                 : owed(speakersUID, Profile::standard, JournalPhase::prepared)});
        f.system->lookups = 0;
        f.system->muteReads = 0;
        QCOMPARE(recover(f).result, Result::resolved);
        QCOMPARE(f.system->lookups, 0);
        QCOMPARE(f.system->muteReads, 0);
        QVERIFY(f.entries().isEmpty());
    }

    // A protected recording owns its output: the pass neither writes to it nor changes its entry.
    void liveRecordingKeepsItsOutput() {
        Fixture f;
        f.startCapture();
        const QList<Entry> before = f.entries();
        const RecoveryAttempt attempt = recover(f);
        QCOMPARE(f.entries(), before);
        QCOMPARE(f.writes.size(), 1);
        QVERIFY(f.system->isMuted(1));
        QCOMPARE(attempt.result, Result::unresolved);
    }

    void changesMeanwhileSurvive_data() {
        QTest::addColumn<bool>("quarantined");
        QTest::addRow("an entry rewritten and an entry added by the worker stay") << false;
        QTest::addRow("evidence set aside meanwhile blocks the pass's write") << true;
    }
    // While the pass waits on the headset (its probes), the worker changes the journal: the pass's final
    // write keeps what it did not see. Evidence set aside meanwhile keeps the journal as it is.
    void changesMeanwhileSurvive() {
        QFETCH(bool, quarantined);
        Fixture f;
        f.system->addOutput({Fixture::System::standard(4, QStringLiteral("a-output"))});
        f.addHeadset(false);
        const Entry settled = owed(QStringLiteral("a-output"), Profile::standard, JournalPhase::owned);
        const Entry headset =
            owed(Fixture::headsetUID, Profile::bluetoothClassicHighBandwidth, JournalPhase::owned);
        f.journal->replaceEntries({settled, headset});
        Fixture::Pending<RecoveryAttempt> pass =
            f.begin(f.worker->parts().recovery->recoverJournalEntries(std::nullopt, false));
        f.clock->advanceBy(5ms); // the first entry is decided; the pass probes the headset
        Entry rewritten = settled;
        rewritten.retryCount = 7;
        const Entry added = owed(QStringLiteral("z-new"), Profile::standard, JournalPhase::recoveryRequired);
        if (quarantined) {
            QFile aside(f.journal->directoryPath() + QLatin1Char('/') +
                        OutputMuteRecoveryJournal::quarantinePrefix + QStringLiteral("meanwhile.json"));
            QVERIFY(aside.open(QIODevice::WriteOnly));
        } else {
            f.journal->replaceEntries({rewritten, headset, added});
        }
        f.finish(pass);
        if (quarantined) {
            QCOMPARE(pass.state->value->result, Result::evidenceBlocked);
            QCOMPARE(f.entries(), (QList<Entry>{settled, headset}));
            return;
        }
        Entry confirmed = headset;
        confirmed.phase = JournalPhase::restoredAwaitingDeparture;
        QCOMPARE(f.entries(), (QList<Entry>{rewritten, confirmed, added}));
        QCOMPARE(pass.state->value->result, Result::unresolved);
    }

    void failedFinalWrite_data() {
        QTest::addColumn<bool>("keepsOne");
        QTest::addRow("with nothing kept it is still unresolved") << false;
        QTest::addRow("the kept entry's route is owed") << true;
    }
    // The final write fails: the routes the pass wanted to keep are owed, even none.
    void failedFinalWrite() {
        QFETCH(bool, keepsOne);
        OutputMuteRecoveryJournal::SystemCalls calls = OutputMuteRecoveryJournal::SystemCalls::live();
        bool renamesFail = false;
        calls.rename = [&renamesFail, rename = calls.rename](const char* from, const char* to) {
            if (!renamesFail)
                return rename(from, to);
            errno = EIO;
            return -1;
        };
        Fixture f(calls);
        QList<Entry> entries{owed(speakersUID, Profile::standard, JournalPhase::owned)};
        if (keepsOne)
            entries.append(owed(QStringLiteral("unplugged"), Profile::standard, JournalPhase::owned));
        f.journal->replaceEntries(entries);
        renamesFail = true;
        const RecoveryAttempt attempt = recover(f);
        renamesFail = false;
        QCOMPARE(attempt.result, Result::unresolved);
        QSet<RecordingOutputRouteKey> owedRoutes;
        if (keepsOne)
            owedRoutes.insert({QStringLiteral("unplugged"), Profile::standard});
        QCOMPARE(attempt.unresolvedKeys, owedRoutes);
        QCOMPARE(f.entries(), entries);
    }

    // A headset that shows its recorded state, then is muted by the user during the confirming hold: the
    // obligation is closed as restored and the pass does not write to it; the user's mute stays.
    void userMuteDuringTheConfirmingHold() {
        Fixture f;
        f.addHeadset(false);
        f.system->setDefault(3);
        f.onStage = [&f](RecordingOutputRecoveryStabilityStage stage, const RecordingOutputRouteKey&) {
            if (stage == RecordingOutputRecoveryStabilityStage::postwrite)
                f.system->setMutedByUser(3, true);
        };
        const Entry entry =
            owed(Fixture::headsetUID, Profile::bluetoothClassicHighBandwidth, JournalPhase::owned);
        f.journal->replaceEntries({entry});
        recover(f);
        Entry closed = entry;
        closed.phase = JournalPhase::restoredAwaitingDeparture;
        QCOMPARE(f.entries(), QList<Entry>{closed});
        QVERIFY(f.writes.isEmpty());
        QVERIFY(f.system->isMuted(3));
    }
};

ORVO_TEST_MAIN(tst_OutputMuteRecoveryPass)
#include "tst_OutputMuteRecoveryPass.moc"
