#include "StoreTestSupport.h"

#include <CommonKit/ReferenceDate.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Statistics/OrvoEchoUsageStore.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QProcess>
#include <QTest>

#include <limits>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;

namespace {

using Kind = OrvoEchoUsageStore::StoredSnapshot::Kind;

const QDateTime now = CommonKit::ReferenceDate::fromSecondsSinceReference(787741200.25);
const QUuid storedGeneration = QUuid::fromString(QStringLiteral("5C1E9D4A-0B7E-4E8B-9C1F-2A3B4C5D6E7F"));
// What "the marker stays as it was" and "no marker" look like in the table.
constexpr qint64 markerUnchanged = -2;
constexpr qint64 noMarker = -1;

QUuid turn(int index) {
    return QUuid(uint(index + 1), 0x1234, 0x5678, 1, 2, 3, 4, 5, 6, 7, 8);
}

QByteArray encode(const OrvoEchoUsageSnapshot& snapshot) {
    return *TessimarCore::encodeRecord(snapshot);
}

OrvoEchoUsageSnapshot stored(qint64 replies, qint64 words, QList<OrvoEchoUsageReceipt> receipts = {},
                             quint64 revision = 7) {
    return {1, storedGeneration, revision, replies, words, std::move(receipts)};
}

// The settings file and the lock beside it, and a store whose lock waits run on a clock of its own.
struct EchoFixture {
    QString folder = StoreTestSupport::freshFolder(QStringLiteral("echo-usage"));
    QString lockPath = folder + QStringLiteral("/orvo_echo_usage.lock");
    std::shared_ptr<CommonSettings::UserDefaults> defaults =
        std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/shared.conf"));
    std::chrono::nanoseconds uptime{0};
    QList<std::chrono::microseconds> pauses;

    OrvoEchoUsageStore store(std::optional<QString> lock) {
        return OrvoEchoUsageStore(defaults, std::move(lock), 0.25, 5000,
                                  {[this] { return uptime; },
                                   [this](std::chrono::microseconds pause) {
                                       pauses.append(pause);
                                       uptime += pause;
                                   }});
    }
    OrvoEchoUsageStore store() { return store(lockPath); }

    // Written by another process, so this one reads it from the file.
    void put(const QString& key, const QByteArray& bytes) {
        if (!bytes.isNull())
            CommonSettings::UserDefaults(defaults->filePath()).set(bytes, key);
    }
    std::optional<QByteArray> read(const QString& key) {
        defaults->synchronize();
        return defaults->data(key);
    }
    std::optional<OrvoEchoUsageSnapshot> storedSnapshot() {
        const auto bytes = read(OrvoEchoUsageStore::snapshotKey);
        return bytes ? TessimarCore::decodeRecord<OrvoEchoUsageSnapshot>(*bytes) : std::nullopt;
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<QUuid>)

class tst_OrvoEchoUsageStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("orvoechousage")); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    void aMaintenancePassRepairsAndTrims_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<int>("kind");
        // The pass's result; -1: none.
        QTest::addColumn<qint64>("replies");
        QTest::addColumn<qint64>("words");
        // The value afterwards: the same bytes, or its revision and whether its generation is new.
        QTest::addColumn<bool>("sameBytes");
        QTest::addColumn<qint64>("revision");
        QTest::addColumn<bool>("newGeneration");
        QTest::addColumn<QList<QUuid>>("receipts");
        QTest::addColumn<qint64>("markerBytes");

        QTest::addRow("nothing stored: zeros and the key stays absent")
            << QByteArray() << QByteArray() << int(Kind::missing) << qint64(0) << qint64(0) << true
            << qint64(-1) << false << QList<QUuid>{} << noMarker;

        QByteArray oversized = encode(stored(3, 30));
        oversized.insert(1, QByteArray(65537 - oversized.size(), ' '));
        QTest::addRow("65,537 bytes stay byte for byte")
            << oversized << QByteArray() << int(Kind::oversized) << qint64(0) << qint64(0) << true
            << qint64(-1) << false << QList<QUuid>{} << noMarker;
        QByteArray atBudget = encode(stored(3, 30));
        atBudget.insert(1, QByteArray(65536 - atBudget.size(), ' '));
        QTest::addRow("65,536 valid bytes are read")
            << atBudget << QByteArray() << int(Kind::current) << qint64(3) << qint64(30) << true << qint64(7)
            << false << QList<QUuid>{} << noMarker;
        QByteArray version2 = encode(stored(3, 30));
        version2.replace("\"version\":1", "\"version\":2");
        QTest::addRow("version 2 stays and shows 0")
            << version2 << QByteArray() << int(Kind::unsupportedVersion) << qint64(0) << qint64(0) << true
            << qint64(-1) << false << QList<QUuid>{} << noMarker;
        QTest::addRow("bytes that are no JSON give a fresh value and a marker")
            << QByteArray("not json at all") << QByteArray() << int(Kind::corrupt) << qint64(0) << qint64(0)
            << false << qint64(0) << true << QList<QUuid>{} << qint64(15);
        QByteArray withoutReceipts = encode(stored(3, 30));
        withoutReceipts.replace(",\"recentTurnReceipts\":[]", "");
        QTest::addRow("a version-1 object without receipts is corrupt")
            << withoutReceipts << QByteArray() << int(Kind::corrupt) << qint64(0) << qint64(0) << false
            << qint64(0) << true << QList<QUuid>{} << qint64(withoutReceipts.size());
        QTest::addRow("a reply count of -3 is written back as 0, one revision on")
            << encode(stored(-3, 30)) << QByteArray() << int(Kind::current) << qint64(0) << qint64(30)
            << false << qint64(8) << false << QList<QUuid>{} << noMarker;

        QList<OrvoEchoUsageReceipt> many;
        QList<QUuid> newest;
        for (int i = 0; i < 600; ++i) {
            many.append({turn(i), now.addSecs(-600 + i)});
            if (i >= 88)
                newest.append(turn(i));
        }
        QTest::addRow("600 receipts keep the last 512 in order")
            << encode(stored(600, 6000, many)) << QByteArray() << int(Kind::current) << qint64(600)
            << qint64(6000) << false << qint64(8) << false << newest << noMarker;
        QTest::addRow("a receipt 86,400 s old stays, one 86,401 s old goes")
            << encode(stored(2, 20, {{turn(1), now.addSecs(-86401)}, {turn(2), now.addSecs(-86400)}}))
            << QByteArray() << int(Kind::current) << qint64(2) << qint64(20) << false << qint64(8) << false
            << QList<QUuid>{turn(2)} << noMarker;
        QTest::addRow("the last revision starts a new generation at 1")
            << encode(stored(-1, 5, {}, std::numeric_limits<quint64>::max())) << QByteArray()
            << int(Kind::current) << qint64(0) << qint64(5) << false << qint64(1) << true << QList<QUuid>{}
            << noMarker;
        QTest::addRow("a value that sanitises to itself is not written")
            << encode(stored(2, 20, {{turn(2), now.addSecs(-10)}})) << QByteArray() << int(Kind::current)
            << qint64(2) << qint64(20) << true << qint64(7) << false << QList<QUuid>{turn(2)} << noMarker;

        const OrvoEchoUsageCorruptionMarker expired{now.addSecs(-604800), now, 40};
        QTest::addRow("a marker whose expiry is now goes")
            << encode(stored(2, 20)) << *TessimarCore::encodeRecord(expired) << int(Kind::current)
            << qint64(2) << qint64(20) << true << qint64(7) << false << QList<QUuid>{} << noMarker;
        const OrvoEchoUsageCorruptionMarker later{now.addSecs(-604799), now.addSecs(1), 40};
        QTest::addRow("a marker that has not expired stays")
            << encode(stored(2, 20)) << *TessimarCore::encodeRecord(later) << int(Kind::current) << qint64(2)
            << qint64(20) << true << qint64(7) << false << QList<QUuid>{} << markerUnchanged;
        QTest::addRow("an undecodable marker stays")
            << encode(stored(2, 20)) << QByteArray("{\"observedAt\":") << int(Kind::current) << qint64(2)
            << qint64(20) << true << qint64(7) << false << QList<QUuid>{} << markerUnchanged;
    }
    void aMaintenancePassRepairsAndTrims() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, marker);
        QFETCH(int, kind);
        QFETCH(qint64, replies);
        QFETCH(qint64, words);
        QFETCH(bool, sameBytes);
        QFETCH(qint64, revision);
        QFETCH(bool, newGeneration);
        QFETCH(QList<QUuid>, receipts);
        QFETCH(qint64, markerBytes);
        EchoFixture fixture;
        fixture.put(OrvoEchoUsageStore::snapshotKey, value);
        fixture.put(OrvoEchoUsageStore::corruptionMarkerKey, marker);
        OrvoEchoUsageStore store = fixture.store();
        QCOMPARE(int(store.storedSnapshot().kind), kind);

        const auto log = TestSupport::CapturingLog::install();
        const std::optional<OrvoEchoUsageSnapshot> result = store.maintain([] { return now; });
        QVERIFY(result);
        QCOMPARE(result->replyCount, replies);
        QCOMPARE(result->replyWordCount, words);
        if (kind != int(Kind::current) && kind != int(Kind::corrupt))
            QCOMPARE(result->generation, OrvoEchoUsageStore::unavailableGeneration);
        QCOMPARE(log->countContaining(QStringLiteral("Orvo Echo usage")), 0);

        const std::optional<QByteArray> after = fixture.read(OrvoEchoUsageStore::snapshotKey);
        QCOMPARE(after.has_value(), !value.isNull() || kind == int(Kind::corrupt));
        if (sameBytes) {
            QCOMPARE(after.value_or(QByteArray()), value);
        } else {
            const std::optional<OrvoEchoUsageSnapshot> written = fixture.storedSnapshot();
            QVERIFY(written);
            QCOMPARE(*written, *result);
            QCOMPARE(qint64(written->revision), revision);
            QCOMPARE(written->generation != storedGeneration, newGeneration);
            QVERIFY(!written->generation.isNull());
            QList<QUuid> kept;
            for (const OrvoEchoUsageReceipt& receipt : written->recentTurnReceipts)
                kept.append(receipt.turnID);
            QCOMPARE(kept, receipts);
        }

        const std::optional<QByteArray> markerAfter = fixture.read(OrvoEchoUsageStore::corruptionMarkerKey);
        if (markerBytes == noMarker) {
            QVERIFY(!markerAfter);
        } else if (markerBytes == markerUnchanged) {
            QCOMPARE(markerAfter.value_or(QByteArray()), marker);
        } else {
            QVERIFY(markerAfter);
            const auto decoded = TessimarCore::decodeRecord<OrvoEchoUsageCorruptionMarker>(*markerAfter);
            QVERIFY(decoded);
            QCOMPARE(*decoded, (OrvoEchoUsageCorruptionMarker{now, now.addSecs(604800), markerBytes}));
        }
    }

    void aBrokenValueAtTheBudgetIsMarkedWithItsSize() {
        EchoFixture fixture;
        fixture.put(OrvoEchoUsageStore::snapshotKey, QByteArray(65536, 'x'));
        OrvoEchoUsageStore store = fixture.store();
        QVERIFY(store.maintain([] { return now; }));
        const auto marker = TessimarCore::decodeRecord<OrvoEchoUsageCorruptionMarker>(
            fixture.read(OrvoEchoUsageStore::corruptionMarkerKey).value_or(QByteArray()));
        QVERIFY(marker);
        QCOMPARE(marker->cappedByteCount, 65536);
        QCOMPARE(fixture.storedSnapshot()->revision, quint64(0));
    }

    void theRecordsEncodeExactly() {
        const OrvoEchoUsageReceipt receipt{turn(0),
                                           CommonKit::ReferenceDate::fromSecondsSinceReference(787741100.5)};
        QCOMPARE(
            *TessimarCore::encodeRecord(receipt),
            QByteArray("{\"turnID\":\"00000001-1234-5678-0102-030405060708\",\"recordedAt\":787741100.5}"));
        const OrvoEchoUsageSnapshot snapshot{1, storedGeneration, 42, 3, 57, {receipt}};
        const QByteArray expected =
            "{\"version\":1,\"generation\":\"5C1E9D4A-0B7E-4E8B-9C1F-2A3B4C5D6E7F\","
            "\"revision\":42,\"replyCount\":3,\"replyWordCount\":57,\"recentTurnReceipts\":"
            "[{\"turnID\":\"00000001-1234-5678-0102-030405060708\",\"recordedAt\":787741100.5}]}";
        QCOMPARE(encode(snapshot), expected);
        QCOMPARE(TessimarCore::decodeRecord<OrvoEchoUsageSnapshot>(expected), std::optional(snapshot));
        const OrvoEchoUsageCorruptionMarker marker{now, now.addSecs(604800), 65537};
        QCOMPARE(
            *TessimarCore::encodeRecord(marker),
            QByteArray("{\"observedAt\":787741200.25,\"expiresAt\":788346000.25,\"cappedByteCount\":65537}"));
        // Other keys are ignored; a missing one fails.
        QVERIFY(TessimarCore::decodeRecord<OrvoEchoUsageCorruptionMarker>(
            "{\"cappedByteCount\":1,\"extra\":true,\"expiresAt\":2,\"observedAt\":1}"));
        QVERIFY(
            !TessimarCore::decodeRecord<OrvoEchoUsageCorruptionMarker>("{\"observedAt\":1,\"expiresAt\":2}"));
    }

    void aLockHeldElsewhereSkipsThePassQuietly() {
        EchoFixture fixture;
        fixture.put(OrvoEchoUsageStore::snapshotKey, encode(stored(-3, 30)));
        QProcess holder;
        QVERIFY(
            StoreTestSupport::holdLockElsewhere(holder, QStringLiteral("orvoechousage"), fixture.lockPath));
        OrvoEchoUsageStore store = fixture.store();
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!store.maintain([] { return now; }));
        // Tried at 0, 5, ..., 250 ms of its clock: 50 pauses of 5 ms, then given up.
        QCOMPARE(fixture.pauses, QList<std::chrono::microseconds>(50, 5000us));
        QCOMPARE(fixture.uptime, std::chrono::nanoseconds(250ms));
        QCOMPARE(log->countContaining(QStringLiteral("Orvo Echo usage")), 0);
        QCOMPARE(fixture.read(OrvoEchoUsageStore::snapshotKey), std::optional(encode(stored(-3, 30))));
        holder.kill();
        holder.waitForFinished();
        QVERIFY(store.maintain([] { return now; }));
        QCOMPARE(fixture.storedSnapshot()->replyCount, 0);
    }

    void aLockThatCannotBeUsedIsReported_data() {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("line");
        QTest::addRow("no lock location") << QString() << "Orvo Echo usage lock is unavailable";
        QTest::addRow("a folder that cannot be made")
            << "file/inside/orvo_echo_usage.lock"
            << "Orvo Echo usage lock directory could not be created";
        QTest::addRow("a lock that cannot be opened") << "folder"
                                                      << "Orvo Echo usage lock could not be opened";
    }
    void aLockThatCannotBeUsedIsReported() {
        QFETCH(QString, lock);
        QFETCH(QString, line);
        EchoFixture fixture;
        fixture.put(OrvoEchoUsageStore::snapshotKey, encode(stored(-3, 30)));
        // A regular file where a folder would have to be, and a folder where the lock file would be.
        StoreTestSupport::writeFile(fixture.folder + QStringLiteral("/file"), "x");
        QDir().mkpath(fixture.folder + QStringLiteral("/folder"));
        OrvoEchoUsageStore store = fixture.store(
            lock.isEmpty() ? std::nullopt : std::optional(fixture.folder + QLatin1Char('/') + lock));
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!store.maintain([] { return now; }));
        QCOMPARE(log->count(line), 1);
        QVERIFY(fixture.pauses.isEmpty());
        QCOMPARE(fixture.read(OrvoEchoUsageStore::snapshotKey), std::optional(encode(stored(-3, 30))));
    }

    void aRecordedTurnCountsOnce() {
        EchoFixture fixture;
        OrvoEchoUsageStore store = fixture.store();
        OrvoEchoUsageStore::RecordResult first = store.record(turn(1), 12, [] { return now; });
        QVERIFY(first.counted);
        QVERIFY(first.snapshot);
        QCOMPARE(first.snapshot->revision, quint64(1));
        QVERIFY(!first.snapshot->generation.isNull());
        const OrvoEchoUsageStore::RecordResult again =
            store.record(turn(1), 12, [] { return now.addSecs(5); });
        QVERIFY(!again.counted);
        QCOMPARE(again.snapshot, first.snapshot);
        const auto written = fixture.storedSnapshot();
        QCOMPARE(written, first.snapshot);
        QCOMPARE(written->replyCount, 1);
        QCOMPARE(written->replyWordCount, 12);
        QCOMPARE(written->recentTurnReceipts, (QList<OrvoEchoUsageReceipt>{{turn(1), now}}));
    }

    // The value 590 recorded turns leave, its receipts at their limit, then ten more recorded: each drops
    // the oldest receipt. (Recording the first 590 one by one proves nothing more and takes a minute under
    // the sanitizers: each turn rewrites the whole value.)
    void turnsRecordedPastTheReceiptLimitLeaveAValueTheMaintenanceAccepts() {
        EchoFixture fixture;
        QList<OrvoEchoUsageReceipt> full;
        for (int i = 590 - 512; i < 590; ++i)
            full.append({turn(i), now.addSecs(i)});
        fixture.put(OrvoEchoUsageStore::snapshotKey, encode(stored(590, 1770, full, 590)));
        OrvoEchoUsageStore store = fixture.store();
        for (int i = 590; i < 600; ++i)
            QVERIFY(store.record(turn(i), 3, [i] { return now.addSecs(i); }).counted);
        const QByteArray before = *fixture.read(OrvoEchoUsageStore::snapshotKey);
        const auto written = fixture.storedSnapshot();
        QCOMPARE(written->replyCount, 600);
        QCOMPARE(written->replyWordCount, 1800);
        QCOMPARE(written->revision, quint64(600));
        QCOMPARE(written->recentTurnReceipts.size(), 512);
        QCOMPARE(written->recentTurnReceipts.first().turnID, turn(88));
        QCOMPARE(store.maintain([] { return now.addSecs(600); }), written);
        QCOMPARE(*fixture.read(OrvoEchoUsageStore::snapshotKey), before);
    }
};

ORVO_TEST_MAIN(tst_OrvoEchoUsageStore)
#include "tst_OrvoEchoUsageStore.moc"
