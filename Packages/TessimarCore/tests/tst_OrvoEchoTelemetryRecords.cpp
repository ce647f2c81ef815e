#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryDropSummary.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryRecord.h>
#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryRelayAge.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using Record = OrvoEchoTelemetryRecord;
using Action = OrvoEchoTelemetryAction;
using Phase = OrvoEchoTelemetryPhase;
using Summary = OrvoEchoTelemetryDropSummary;
using Drop = OrvoEchoTelemetryDropReason;

namespace {

const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

QString readFailure(const QByteArray& json) {
    try {
        RecordJsonReader::parse(json, [](const RecordJsonReader& reader) { Record::read(reader); });
    } catch (const CommonKit::DecodingError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class tst_OrvoEchoTelemetryRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tappedActions_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<std::optional<qint64>>("index");
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::addColumn<bool>("made");
        QTest::addRow("close while recording, without a turn")
            << Action::close << Phase::recording << std::optional<qint64>() << std::optional<qint64>()
            << true;
        QTest::addRow("copy without a turn") << Action::copy << Phase::replyReady << std::optional<qint64>()
                                             << std::optional<qint64>() << false;
        QTest::addRow("copy at turn 0 counts as 1")
            << Action::copy << Phase::replyReady << std::optional<qint64>(0) << std::optional<qint64>(1)
            << true;
        QTest::addRow("copy at turn 250 counts as 100")
            << Action::copy << Phase::replyReady << std::optional<qint64>(250) << std::optional<qint64>(100)
            << true;
        QTest::addRow("copy while the reply is generated")
            << Action::copy << Phase::replyGenerating << std::optional<qint64>(2) << std::optional<qint64>()
            << false;
        QTest::addRow("stop while recording") << Action::stopRecording << Phase::recording
                                              << std::optional<qint64>(3) << std::optional<qint64>(3) << true;
        QTest::addRow("stop with a reply ready")
            << Action::stopRecording << Phase::replyReady << std::optional<qint64>(3)
            << std::optional<qint64>() << false;
        QTest::addRow("retry a reply on an error")
            << Action::retryReply << Phase::error << std::optional<qint64>(1) << std::optional<qint64>(1)
            << true;
        QTest::addRow("continue while processing")
            << Action::continueConversation << Phase::processing << std::optional<qint64>(1)
            << std::optional<qint64>() << false;
    }

    void tappedActions() {
        QFETCH(Action, action);
        QFETCH(Phase, phase);
        QFETCH(std::optional<qint64>, index);
        QFETCH(std::optional<qint64>, stored);
        QFETCH(bool, made);
        const std::optional<Record> record = Record::actionTapped(action, phase, index, epoch);
        QCOMPARE(record.has_value(), made);
        if (!record)
            return;
        QVERIFY(record->isValid());
        QCOMPARE(std::get<Record::ActionTapped>(record->payload()).clientTurnIndex, stored);
        const QByteArray bytes = *encodeRecord(*record);
        QCOMPARE(bytes.contains("clientTurnIndex"), stored.has_value());
        QCOMPARE(decodeRecord<Record>(bytes), record);
    }

    void closeIsValidInEveryPhase() {
        for (int phase = 0; phase <= int(Phase::error); ++phase) {
            QVERIFY(isValid(Action::close, Phase(phase)));
            const int validActions = isValid(Action::continueConversation, Phase(phase)) +
                                     isValid(Action::stopRecording, Phase(phase)) +
                                     isValid(Action::retryCapture, Phase(phase));
            QCOMPARE(validActions, Phase(phase) == Phase::replyReady || Phase(phase) == Phase::recording ||
                                           Phase(phase) == Phase::error
                                       ? 1
                                       : 0);
        }
    }

    void recordsReadWithoutTheRules_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("valid");
        QTest::addRow("stop with a reply ready reads, and is invalid")
            << QByteArray("{\"actionTapped\":{\"action\":\"stop_recording\",\"phase\":\"reply_ready\","
                          "\"clientTurnIndex\":2}}")
            << false;
        QTest::addRow("close at turn 101 reads, and is invalid")
            << QByteArray(
                   "{\"actionTapped\":{\"action\":\"close\",\"phase\":\"error\",\"clientTurnIndex\":101}}")
            << false;
        QTest::addRow("an entry")
            << QByteArray("{\"entryResolved\":{\"surface\":\"voice\",\"reason\":\"capture_busy\"}}") << true;
        QTest::addRow("a cached refinement")
            << QByteArray("{\"cachedRefinement\":{\"_0\":\"applied\"}}") << true;
    }

    void recordsReadWithoutTheRules() {
        QFETCH(QByteArray, payload);
        QFETCH(bool, valid);
        const std::optional<Record> record =
            decodeRecord<Record>("{\"createdAt\":12.5,\"payload\":" + payload + "}");
        QVERIFY(record);
        QCOMPARE(record->isValid(), valid);
        QCOMPARE(record->createdAt(), epoch.addMSecs(12500));
    }

    void payloadsNameOneCase() {
        const QString wrongCount = QStringLiteral("Invalid number of keys found, expected one.");
        QCOMPARE(
            readFailure("{\"createdAt\":1,\"payload\":{\"entryResolved\":{\"surface\":\"voice\",\"reason\":"
                        "\"reattached\"},\"actionTapped\":{}}}"),
            wrongCount);
        QCOMPARE(readFailure("{\"createdAt\":1,\"payload\":{}}"), wrongCount);
        QVERIFY(
            !readFailure("{\"createdAt\":1,\"payload\":{\"cachedRefinement\":{\"_0\":\"seen\"}}}").isEmpty());
        QVERIFY(!readFailure("{\"payload\":{\"cachedRefinement\":{\"_0\":\"shown\"}}}").isEmpty());
        const Record entry = Record::entryResolved(OrvoEchoTelemetryEntrySurface::typing,
                                                   OrvoEchoTelemetryEntryReason::launchRequested, epoch);
        const QByteArray expected =
            "{\"createdAt\":0.0,\"payload\":{\"entryResolved\":{\"surface\":\"typing\","
            "\"reason\":\"launch_requested\"}}}";
        QCOMPARE(encodeRecord(entry), expected);
    }

    void relayAges_data() {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<OrvoEchoTelemetryRelayAge>("bucket");
        QTest::addRow("exactly 5 s") << qint64(5000) << OrvoEchoTelemetryRelayAge::under1Minute;
        QTest::addRow("4.999 s") << qint64(4999) << OrvoEchoTelemetryRelayAge::under5Seconds;
        QTest::addRow("exactly a day") << qint64(86400000) << OrvoEchoTelemetryRelayAge::over1Day;
        QTest::addRow("an hour less a millisecond")
            << qint64(3599999) << OrvoEchoTelemetryRelayAge::under1Hour;
        QTest::addRow("10 s in the future") << qint64(-10000) << OrvoEchoTelemetryRelayAge::under5Seconds;
    }

    void relayAges() {
        QFETCH(qint64, ageMs);
        QFETCH(OrvoEchoTelemetryRelayAge, bucket);
        QCOMPARE(resolveRelayAge(epoch, epoch.addMSecs(ageMs)), bucket);
    }

    void entryOutcomes() {
        using Reason = OrvoEchoTelemetryEntryReason;
        for (const Reason reason : {Reason::captureRequested, Reason::launchRequested, Reason::reattached})
            QCOMPARE(outcome(reason), OrvoEchoTelemetryEntryOutcome::accepted);
        for (const Reason reason :
             {Reason::fullAccessRequired, Reason::notAuthenticated, Reason::captureBusy})
            QCOMPARE(outcome(reason), OrvoEchoTelemetryEntryOutcome::blocked);
    }

    void dropCounts() {
        const Summary low(Drop::expired, 0, 0);
        QCOMPARE(low.incidentCount, 1);
        QCOMPARE(low.knownDroppedRecordCount, std::optional<qint64>(1));
        const Summary high(Drop::corruptFile, 20000, std::nullopt);
        QCOMPARE(high.incidentCount, 10000);
        QVERIFY(!high.knownDroppedRecordCount);

        Summary full(Drop::queueFull, 10000, 5);
        full.merge(1, std::nullopt);
        QCOMPARE(full.incidentCount, 10000);
        QCOMPARE(full.knownDroppedRecordCount, std::optional<qint64>(5));
        Summary unknown(Drop::writeFailed, 2, std::nullopt);
        unknown.merge(3, 2);
        QCOMPARE(unknown.incidentCount, 5);
        QCOMPARE(unknown.knownDroppedRecordCount, std::optional<qint64>(2));
        unknown.merge(-4, 0); // at least one each
        QCOMPARE(unknown.incidentCount, 6);
        QCOMPARE(unknown.knownDroppedRecordCount, std::optional<qint64>(3));

        const QByteArray json = *encodeRecord(unknown);
        QCOMPARE(
            json,
            QByteArray("{\"reason\":\"write_failed\",\"incidentCount\":6,\"knownDroppedRecordCount\":3}"));
        // A summary read keeps what it holds: the queue checks it.
        const std::optional<Summary> unclamped = decodeRecord<Summary>(
            "{\"reason\":\"expired\",\"incidentCount\":0,\"knownDroppedRecordCount\":20000}");
        QVERIFY(unclamped);
        QCOMPARE(unclamped->incidentCount, 0);
        QCOMPARE(unclamped->knownDroppedRecordCount, std::optional<qint64>(20000));
    }
};

ORVO_TEST_MAIN(tst_OrvoEchoTelemetryRecords)
#include "tst_OrvoEchoTelemetryRecords.moc"
