#include <Shared/OutputMute/ProtectedRecordingOutputMuteWorker.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using PulseTestSources::PrivateServer;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Entry = OutputMuteRecoveryJournal::Entry;

namespace {

const QStringList sinks{QStringLiteral("privateoutput"), QStringLiteral("privatesink")};

// The child's cycle, run to its point on `server` with its journal in `folder`; the line it printed, or
// nothing when it did not get there.
struct Child {
    QProcess process;
    QString reached;

    Child(const QString& server, const QString& folder, const QString& point) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ORVO_OUTPUT_MUTE_CHILD), {server, folder, point});
        QDeadlineTimer deadline(120000);
        QByteArray output;
        while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
            if (output.contains('\n'))
                break;
        }
        output += process.readAllStandardOutput();
        reached = QString::fromUtf8(output).trimmed();
    }
    void kill() {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }
    ~Child() {
        if (process.state() != QProcess::NotRunning)
            kill();
    }
};

// How many steps a whole cycle has, counted by a child that runs it to its end.
int cycleSteps() {
    PrivateServer server(true);
    QTemporaryDir folder;
    Child child(server.address(), folder.path() + QStringLiteral("/AudioRecovery"), QStringLiteral("count"));
    child.process.waitForFinished(60000);
    if (!child.reached.startsWith(QStringLiteral("steps ")))
        qFatal("the counting cycle did not end: %s", qPrintable(child.reached));
    return child.reached.mid(6).toInt();
}

} // namespace

// The output-mute worker killed in the middle of a protected recording (a child process runs it to a
// named point; the test sends SIGKILL there), on a PulseAudio server of the test's own. Every output it
// left muted is owed in its journal, and a fresh worker's start-up recovery gives each back.
class tst_OutputMuteCrashRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killed_data() {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("leftMuted");
        QTest::addColumn<std::optional<JournalPhase>>(
            "phase"); // of privateoutput's entry, when the point fixes it
        QTest::addRow("after the mute is confirmed")
            << QStringLiteral("muteConfirmed") << true << std::optional(JournalPhase::owned);
        QTest::addRow("between the journal's mute intent and the mute write")
            << QStringLiteral("beforeMuteWrite") << false << std::optional(JournalPhase::mutationStarted);
        QTest::addRow("after the restoration's unmute and before its journal update")
            << QStringLiteral("afterRestorationUnmute") << false
            << std::optional(JournalPhase::recoveryRequired);
        const int steps = cycleSteps();
        for (int step = 1; step <= steps; ++step)
            QTest::addRow("at step %d of %d of a whole cycle", step, steps)
                << QStringLiteral("step:%1").arg(step) << false << std::optional<JournalPhase>();
    }
    void killed() {
        QFETCH(QString, point);
        QFETCH(bool, leftMuted);
        QFETCH(std::optional<JournalPhase>, phase);
        PrivateServer server(true);
        QVERIFY(server.isRunning());
        QTemporaryDir folder;
        const QString journalFolder = folder.path() + QStringLiteral("/AudioRecovery");
        {
            Child child(server.address(), journalFolder, point);
            QCOMPARE(child.reached, QStringLiteral("point ") + point);
            child.kill();
        }

        // Journal before mutation: every sink left muted is owed, past its intent.
        OutputMuteRecoveryJournal journal(journalFolder);
        const QList<Entry> entries = journal.load().entries;
        for (const QString& sink : sinks) {
            if (server.sinkMuted(sink) != true)
                continue;
            QVERIFY2(std::any_of(entries.begin(), entries.end(),
                                 [&](const Entry& entry) {
                                     return entry.outputUID == sink && entry.phase != JournalPhase::prepared;
                                 }),
                     qPrintable(sink + QStringLiteral(" is muted and not owed")));
        }
        if (phase) {
            QCOMPARE(server.sinkMuted(QStringLiteral("privateoutput")), std::optional(leftMuted));
            const auto output = std::find_if(entries.begin(), entries.end(), [](const Entry& entry) {
                return entry.outputUID == QStringLiteral("privateoutput");
            });
            QVERIFY(output != entries.end());
            QCOMPARE(output->phase, *phase);
        }

        // The next run's start-up recovery.
        RecordingOutputTiming timing;
        timing.muteCallbackDeadline = 5s; // a loaded server confirms late; the holds keep their values
        ProtectedRecordingOutputMuteWorker worker(
            {std::make_shared<TessimarCore::PulseRecordingOutputSystem>(
                 std::make_shared<TessimarCore::PulseAudioConnection>(server.address())),
             std::make_shared<OutputMuteRecoveryJournal>(journalFolder),
             timing,
             RecordingOutputClock::continuous(),
             {}});
        QCOMPARE(TestSupport::await(worker.recoverForStartUp()), RecordingOutputRecoveryStatus::none);
        QVERIFY(!worker.unresolvedRecovery());
        QVERIFY(journal.load().entries.isEmpty());
        for (const QString& sink : sinks)
            QCOMPARE(server.sinkMuted(sink), std::optional(false));
    }
};

ORVO_TEST_MAIN(tst_OutputMuteCrashRecovery)
#include "tst_OutputMuteCrashRecovery.moc"
