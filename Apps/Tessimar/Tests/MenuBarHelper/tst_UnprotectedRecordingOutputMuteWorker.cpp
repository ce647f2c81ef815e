#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QTest>

#include <Models/RecordingOutputProtectionError.h>
#include <Services/UnprotectedRecordingOutputMuteWorker.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::PulseAudioConnection;
using Phase = RecordingOutputMuteWorker::Phase;

namespace {

RecordingOutputProtectionRequest request(const QUuid& id, bool enabled = false) {
    return RecordingOutputProtectionRequest{id, enabled, TessimarCore::AudioInputTransportClass::builtIn};
}

bool barrierSucceeds(UnprotectedRecordingOutputMuteWorker& worker, const QUuid& id) {
    try {
        TestSupport::await(worker.completePostStartBarrier(id));
        return true;
    } catch (const RecordingOutputProtectionError& error) {
        return error.code() != RecordingOutputProtectionError::Code::muteBarrierFailed;
    }
}

} // namespace

class tst_UnprotectedRecordingOutputMuteWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // The harness's default sink is a null sink: no Bluetooth output. A server that cannot be reached
    // leaves the situation unknown and still prepares the operation.
    void bluetoothOutputOfTheDefaultSink() {
        UnprotectedRecordingOutputMuteWorker harness(PulseAudioConnection::shared());
        const QUuid first = QUuid::createUuid();
        QCOMPARE(TestSupport::await(harness.prepare(request(first))),
                 RecordingBluetoothOutputContext::absent());

        UnprotectedRecordingOutputMuteWorker unreachable(
            std::make_shared<PulseAudioConnection>(QStringLiteral("unix:/nonexistent/orvo-pulse")));
        const QUuid second = QUuid::createUuid();
        QCOMPARE(TestSupport::await(unreachable.prepare(request(second))),
                 RecordingBluetoothOutputContext::unknown());
        QVERIFY(unreachable.operation());
        QCOMPARE(unreachable.operation()->id, second);
        QCOMPARE(unreachable.operation()->phase, Phase::prepared);
    }

    // The barrier holds only for the current, prepared operation; the capture stop is unknown until the
    // stop arrives for that operation, and another operation's stop or termination changes nothing.
    void operationPhases() {
        UnprotectedRecordingOutputMuteWorker worker(PulseAudioConnection::shared());
        const QUuid id = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        QVERIFY(!barrierSucceeds(worker, id));
        QVERIFY(!worker.captureStopIsUnknown(id));

        TestSupport::await(worker.prepare(request(id)));
        QVERIFY(!barrierSucceeds(worker, other));
        QVERIFY(barrierSucceeds(worker, id));
        QVERIFY(worker.captureStopIsUnknown(id));
        QVERIFY(!worker.captureStopIsUnknown(other));

        worker.captureDidStart(other);
        QCOMPARE(worker.operation()->phase, Phase::prepared);
        worker.captureDidStart(id);
        QCOMPARE(worker.operation()->phase, Phase::capturing);
        QVERIFY(!barrierSucceeds(worker, id));
        QVERIFY(worker.captureStopIsUnknown(id));

        TestSupport::await(worker.captureDidStop(other));
        TestSupport::await(worker.finishForTermination(other));
        QVERIFY(worker.captureStopIsUnknown(id));
        TestSupport::await(worker.captureDidStop(id));
        QVERIFY(!worker.operation());
        QVERIFY(!worker.captureStopIsUnknown(id));

        TestSupport::await(worker.prepare(request(other)));
        TestSupport::await(worker.finishForTermination(other));
        QVERIFY(!worker.operation());
    }

    // Nothing is ever muted, so recovery has nothing to do, and asking for protection warns once.
    void nothingToRecover() {
        const auto log = TestSupport::CapturingLog::install();
        UnprotectedRecordingOutputMuteWorker worker(PulseAudioConnection::shared());
        TestSupport::await(worker.prepare(request(QUuid::createUuid(), true)));
        TestSupport::await(worker.prepare(request(QUuid::createUuid(), true)));
        QCOMPARE(log->count(QStringLiteral("other output keeps playing")), 1);
        QCOMPARE(TestSupport::await(worker.recoverJournalEntries(std::nullopt, true)),
                 RecordingOutputRecoveryAttemptResult::resolved);
        QCOMPARE(TestSupport::await(worker.recoveryStatus()), RecordingOutputRecoveryStatus::none);
        TestSupport::await(worker.restoreConfirmedCaptureImmediately());
        QVERIFY(worker.operation()); // a restore does not end a recording's protection
    }

    void fingerprints() {
        const auto a = RecordingContextFingerprint::make(QStringLiteral("bluez_sink.00_11"));
        QVERIFY(a);
        QCOMPARE(a->digest.size(), 32);
        QCOMPARE(RecordingContextFingerprint::make(QStringLiteral("bluez_sink.00_11")), a);
        QVERIFY(RecordingContextFingerprint::make(QStringLiteral("bluez_sink.00_12")) != a);
        QVERIFY(!a->digest.contains("bluez"));
        QCOMPARE(RecordingContextFingerprint::make(QString()), std::nullopt);
    }
};

ORVO_TEST_MAIN(tst_UnprotectedRecordingOutputMuteWorker)
#include "tst_UnprotectedRecordingOutputMuteWorker.moc"
