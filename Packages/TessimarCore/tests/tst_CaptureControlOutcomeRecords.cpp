#include <TessimarCore/Models/KeyboardSession/CaptureControlOutcomeDocument.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using Fence = KeyboardLaunchCaptureSessionFenceRecord;

namespace {

const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

Fence fence(Fence::State state, const QUuid& session = QUuid::createUuid()) {
    return {std::nullopt, session, epoch.addSecs(100), std::nullopt, state};
}

CaptureControlTerminalEntry
entryOf(const QUuid& session, CaptureSessionState::Status status = CaptureSessionState::Status::completed) {
    CaptureControlTerminalEntry entry;
    entry.state.sessionId = session;
    entry.state.status = status;
    entry.committedAt = epoch.addSecs(100);
    return entry;
}

// The reading of a fence state object, or its failure's text.
QString readState(const QByteArray& json) {
    try {
        QString read;
        RecordJsonReader::parse(json, [&](const RecordJsonReader& reader) {
            const Fence::State state = Fence::readState(reader);
            if (const auto* cancelled = std::get_if<Fence::Cancelled>(&state))
                read = QStringLiteral("cancelled ") + Fence::rawValue(cancelled->reason);
            else
                read = std::holds_alternative<Fence::Armed>(state) ? QStringLiteral("armed")
                                                                   : QStringLiteral("terminalCommitted");
        });
        return read;
    } catch (const CommonKit::DecodingError& error) {
        return error.message();
    }
}

} // namespace

class tst_CaptureControlOutcomeRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fenceStates_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("read");
        const QString wrongCount = QStringLiteral("Invalid number of keys found, expected one.");
        QTest::addRow("armed") << QByteArray(R"({"armed":{}})") << "armed";
        QTest::addRow("a key that is no case name is not counted")
            << QByteArray(R"({"armed":{},"note":1})") << "armed";
        QTest::addRow("terminal committed")
            << QByteArray(R"({"terminalCommitted":{"extra":true}})") << "terminalCommitted";
        QTest::addRow("cancelled with its reason")
            << QByteArray(R"({"cancelled":{"_0":"startupTimedOut"}})") << "cancelled startupTimedOut";
        QTest::addRow("no case") << QByteArray("{}") << wrongCount;
        QTest::addRow("two cases") << QByteArray(R"({"armed":{},"terminalCommitted":{}})") << wrongCount;
        QTest::addRow("a case with a null value still counts")
            << QByteArray(R"({"armed":{},"cancelled":null})") << wrongCount;
        QTest::addRow("a case whose value is no object")
            << QByteArray(R"({"armed":true})") << R"(Expected an object for "armed")";
        QTest::addRow("cancelled without a reason")
            << QByteArray(R"({"cancelled":{}})") << R"(No value for the required key "_0")";
        QTest::addRow("cancelled with another reason")
            << QByteArray(R"({"cancelled":{"_0":"userDismissed"}})") << R"(Unknown value for "_0")";
    }

    void fenceStates() {
        QFETCH(QByteArray, json);
        QFETCH(QString, read);
        QCOMPARE(readState(json), read);
    }

    void fenceRecordsWriteOnlyWhatTheyHave() {
        const QUuid session(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
        Fence record = fence(Fence::Cancelled{Fence::Reason::startupDismissed}, session);
        const QByteArray expected =
            R"({"sessionId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","createdAt":100.0,)"
            R"("state":{"cancelled":{"_0":"startupDismissed"}}})";
        QCOMPARE(encodeRecord(record), expected);
        const std::optional<Fence> read = decodeRecord<Fence>(
            R"({"expectedLaunchId":null,"sessionId":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","createdAt":100,)"
            R"("state":{"armed":{}}})");
        QVERIFY(read && !read->expectedLaunchId && !read->captureAcceptedAt && read->isArmed());
        QVERIFY(!encodeRecord(*read)->contains("expectedLaunchId"));

        Fence otherReason = record;
        otherReason.state = Fence::Cancelled{Fence::Reason::reattachDismissed};
        QVERIFY(otherReason != record);
    }

    void terminalEntriesRead_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        const QByteArray state =
            R"("state":{"sessionId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","status":"failed"})";
        QTest::addRow("without a retry target") << "{" + state +
                                                       R"(,"committedAt":5,"producerAcknowledged":false,)"
                                                       R"("consumerHandled":true})"
                                                << true;
        QTest::addRow("without the consumer flag fails")
            << "{" + state + R"(,"committedAt":5,"producerAcknowledged":false})" << false;
        QTest::addRow("a flag that is no boolean fails")
            << "{" + state + R"(,"committedAt":5,"producerAcknowledged":0,"consumerHandled":false})" << false;
    }

    void terminalEntriesRead() {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QCOMPARE(decodeRecord<CaptureControlTerminalEntry>(json).has_value(), reads);
    }

    void emptyDocumentForm() {
        const QByteArray empty = R"({"schemaVersion":1,"fenceRecords":[],"terminalEntries":[]})";
        const QByteArray reordered =
            R"({"terminalEntries":[],"fenceRecords":[],"schemaVersion":1,"later":"x"})";
        const QByteArray noEntries = R"({"schemaVersion":1,"fenceRecords":[]})";
        const QByteArray notAnObject = R"({"schemaVersion":1,"fenceRecords":[5],"terminalEntries":[]})";
        QCOMPARE(encodeRecord(CaptureControlOutcomeDocument::empty()), empty);
        QCOMPARE(decodeRecord<CaptureControlOutcomeDocument>(reordered),
                 CaptureControlOutcomeDocument::empty());
        QVERIFY(!decodeRecord<CaptureControlOutcomeDocument>(noEntries));
        QVERIFY(!decodeRecord<CaptureControlOutcomeDocument>(notAnObject));
    }

    void documentValidity_data() {
        QTest::addColumn<CaptureControlOutcomeDocument>("document");
        QTest::addColumn<bool>("valid");
        const auto fences = [](int count) {
            CaptureControlOutcomeDocument document;
            for (int index = 0; index < count; ++index)
                document.fenceRecords.push_back(fence(Fence::Armed{}));
            return document;
        };
        QTest::addRow("64 fence records") << fences(64) << true;
        QTest::addRow("65 fence records") << fences(65) << false;

        CaptureControlOutcomeDocument otherSchema;
        otherSchema.schemaVersion = 2;
        QTest::addRow("another schema") << otherSchema << false;

        const QUuid session = QUuid::createUuid();
        CaptureControlOutcomeDocument tombstoneOnly;
        tombstoneOnly.fenceRecords.push_back(fence(Fence::TerminalCommitted{}, session));
        QTest::addRow("a tombstone without an entry") << tombstoneOnly << true;

        CaptureControlOutcomeDocument committed = tombstoneOnly;
        committed.terminalEntries.push_back(entryOf(session));
        QTest::addRow("an entry with its tombstone") << committed << true;

        CaptureControlOutcomeDocument twoEntries = committed;
        twoEntries.terminalEntries.push_back(entryOf(session));
        QTest::addRow("two entries of one session") << twoEntries << false;

        CaptureControlOutcomeDocument twoFences = tombstoneOnly;
        twoFences.fenceRecords.push_back(fence(Fence::Armed{}, session));
        QTest::addRow("two fences of one session") << twoFences << false;

        CaptureControlOutcomeDocument armedWithEntry;
        armedWithEntry.fenceRecords.push_back(fence(Fence::Armed{}, session));
        armedWithEntry.terminalEntries.push_back(entryOf(session));
        QTest::addRow("an entry whose fence is only armed") << armedWithEntry << false;

        CaptureControlOutcomeDocument entryAlone;
        entryAlone.terminalEntries.push_back(entryOf(session));
        QTest::addRow("an entry without a fence") << entryAlone << false;

        CaptureControlOutcomeDocument processing = tombstoneOnly;
        processing.terminalEntries.push_back(entryOf(session, CaptureSessionState::Status::processing));
        QTest::addRow("an entry still processing") << processing << false;

        CaptureControlOutcomeDocument bothFlags = committed;
        bothFlags.terminalEntries.front().producerAcknowledged = true;
        bothFlags.terminalEntries.front().consumerHandled = true;
        QTest::addRow("an entry acknowledged and handled") << bothFlags << false;

        const auto acceptedBefore = [&](qint64 milliseconds, Fence::State state) {
            CaptureControlOutcomeDocument document;
            Fence record = fence(state);
            record.captureAcceptedAt = record.createdAt.addMSecs(-milliseconds);
            document.fenceRecords.push_back(record);
            return document;
        };
        QTest::addRow("accepted 5 s before its creation") << acceptedBefore(5000, Fence::Armed{}) << true;
        QTest::addRow("accepted 5.001 s before its creation")
            << acceptedBefore(5001, Fence::Armed{}) << false;
        QTest::addRow("an acceptance on a cancelled fence")
            << acceptedBefore(0, Fence::Cancelled{Fence::Reason::startupTimedOut}) << false;
        QTest::addRow("an acceptance on a tombstone")
            << acceptedBefore(-10, Fence::TerminalCommitted{}) << false;
    }

    void documentValidity() {
        QFETCH(CaptureControlOutcomeDocument, document);
        QFETCH(bool, valid);
        QCOMPARE(document.isValid(), valid);
        QCOMPARE(decodeRecord<CaptureControlOutcomeDocument>(*encodeRecord(document)), document);
    }
};

ORVO_TEST_MAIN(tst_CaptureControlOutcomeRecords)
#include "tst_CaptureControlOutcomeRecords.moc"
