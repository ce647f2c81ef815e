#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QTemporaryDir>
#include <QTest>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using PulseTestSources::PrivateServer;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Entry = OutputMuteRecoveryJournal::Entry;
using Result = RecordingOutputRecoveryAttemptResult;

namespace {

const QString headsetAddress = QStringLiteral("00:1A:7D:DA:71:13");
const QString headsetUID = QStringLiteral("bluez:") + headsetAddress;

} // namespace

// Recovery of a headset that a crashed run left muted, on a PulseAudio server of the test's own: a null
// sink with the properties of a Bluetooth one (48 kHz stereo, a high-bandwidth route), loaded, muted,
// unloaded and loaded again by pactl as the headset would come and go.
class tst_OutputMuteRecoveryPulse : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::shared_ptr<OutputMuteRecoveryJournal> m_journal;
    std::unique_ptr<ProtectedRecordingOutputMuteWorker> m_worker;
    QString m_headsetModule;

    void loadHeadset() {
        m_headsetModule = m_server->pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
             QStringLiteral("sink_name=headset"), QStringLiteral("rate=48000"), QStringLiteral("channels=2"),
             QStringLiteral("sink_properties='device.bus=bluetooth device.string=%1'").arg(headsetAddress)});
    }
    void unloadHeadset() { m_server->pactl({QStringLiteral("unload-module"), m_headsetModule}); }
    void mute(bool muted) {
        m_server->pactl({QStringLiteral("set-sink-mute"), QStringLiteral("headset"),
                         muted ? QStringLiteral("1") : QStringLiteral("0")});
    }
    Result recover(bool force = false) {
        return TestSupport::await(m_worker->recoverJournalEntries(std::nullopt, force));
    }
    std::optional<Entry> headsetEntry() const {
        const QList<Entry> entries = m_journal->load().entries;
        return entries.isEmpty() ? std::nullopt : std::optional(entries.constFirst());
    }
    static Entry owed(JournalPhase phase) {
        return Entry{QUuid::createUuid(),
                     headsetUID,
                     RecordingOutputRouteProfile::bluetoothClassicHighBandwidth,
                     false,
                     phase,
                     1000,
                     0};
    }

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<PrivateServer>(true);
        QVERIFY(m_server->isRunning());
        loadHeadset();
        QVERIFY(!m_headsetModule.isEmpty());
        m_folder = std::make_unique<QTemporaryDir>();
        m_journal =
            std::make_shared<OutputMuteRecoveryJournal>(m_folder->path() + QStringLiteral("/AudioRecovery"));
        RecordingOutputTiming timing;
        timing.muteCallbackDeadline = 5s; // a loaded server confirms late; the holds keep their values
        m_worker = std::make_unique<ProtectedRecordingOutputMuteWorker>(
            ProtectedRecordingOutputMuteWorker::Dependencies{
                std::make_shared<TessimarCore::PulseRecordingOutputSystem>(
                    std::make_shared<TessimarCore::PulseAudioConnection>(m_server->address())),
                m_journal,
                timing,
                RecordingOutputClock::continuous(),
                {}});
    }
    void cleanup() {
        m_worker.reset();
        m_server.reset();
    }

    // Restored after it held still for 2 s; awaited gone once unloaded; let go once back in its recorded
    // state.
    void aHeadsetThroughItsStates() {
        mute(true);
        m_journal->replaceEntries({owed(JournalPhase::owned)});
        QCOMPARE(recover(), Result::unresolved);
        QCOMPARE(m_server->sinkMuted(QStringLiteral("headset")), std::optional(false));
        QCOMPARE(headsetEntry()->phase, JournalPhase::restoredAwaitingDeparture);
        QCOMPARE(headsetEntry()->retryCount, 1);

        unloadHeadset();
        QCOMPARE(recover(), Result::unresolved);
        QCOMPARE(headsetEntry()->phase, JournalPhase::restoredAwaitingReactivation);

        loadHeadset();
        QCOMPARE(recover(), Result::resolved);
        QVERIFY(!headsetEntry());
    }

    void mutedAgain_data() {
        QTest::addColumn<bool>("force");
        QTest::addRow("a restored headset muted again stays so") << false;
        QTest::addRow("the user's restore gives it back while it is the default output") << true;
    }
    void mutedAgain() {
        QFETCH(bool, force);
        m_server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("headset")});
        mute(true);
        m_journal->replaceEntries({owed(JournalPhase::restoredAwaitingDeparture)});
        QCOMPARE(recover(force), Result::unresolved);
        QCOMPARE(m_server->sinkMuted(QStringLiteral("headset")), std::optional(!force));
        QCOMPARE(headsetEntry()->phase, JournalPhase::restoredAwaitingDeparture);
        QCOMPARE(headsetEntry()->retryCount, force ? 1 : 0);
    }
};

ORVO_TEST_MAIN(tst_OutputMuteRecoveryPulse)
#include "tst_OutputMuteRecoveryPulse.moc"
