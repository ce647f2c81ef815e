#include "KeyboardSessionFixture.h"

#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoTelemetryStore.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <future>

using namespace TessimarCore;
using namespace KeyboardSessionTesting;
using namespace std::chrono_literals;
using Envelope = OrvoEchoTelemetryEnvelope;
using State = Envelope::IdentityState;
using Summary = OrvoEchoTelemetryDropSummary;
using Drop = OrvoEchoTelemetryDropReason;
using Outcome = OrvoEchoTelemetryDrainOutcome;

class tst_OrvoEchoTelemetryStore : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    QString m_groupId;
    QString m_container;
    std::vector<std::chrono::milliseconds> m_delays;
    std::shared_ptr<OrvoEchoTelemetryStore> m_store;

    QString dataPath() const { return m_container + QStringLiteral("/orvo_echo_telemetry.json"); }

    // Retry delays are recorded and pass at once.
    OrvoEchoTelemetryStore::Delay recordingDelay() {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            m_delays.push_back(delay);
            work();
        };
    }

    std::shared_ptr<OrvoEchoTelemetryStore> makeTelemetry() {
        auto store = OrvoEchoTelemetryStore::create(m_container, m_clock.function(), recordingDelay());
        store->waitForQueuedWork();
        return store;
    }

    std::optional<Envelope> stored() const {
        QFile file(dataPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return decodeRecord<Envelope>(file.readAll());
    }

    void writeFile(const QByteArray& bytes) const {
        QFile file(dataPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    void writeEnvelope(const Envelope& envelope) const { writeFile(*encodeRecord(envelope)); }

    OrvoEchoTelemetryRecord entryAt(const QDateTime& at) const {
        return OrvoEchoTelemetryRecord::entryResolved(OrvoEchoTelemetryEntrySurface::voice,
                                                      OrvoEchoTelemetryEntryReason::captureRequested, at);
    }

    // A ready envelope of a fresh epoch holding `count` records, one a second apart, the newest now.
    Envelope readyWith(int count) const {
        Envelope envelope = Envelope::fresh(State::ready);
        for (int index = 0; index < count; ++index)
            envelope.records.push_back(
                {envelope.identityEpoch, entryAt(m_clock.now().addSecs(index - count + 1))});
        return envelope;
    }

    std::optional<QUuid> resolve(int attempts = 1) {
        std::promise<std::optional<QUuid>> resolved;
        m_store->resolveReadyIdentityEpoch(attempts, 250ms,
                                           [&](std::optional<QUuid> epoch) { resolved.set_value(epoch); });
        return resolved.get_future().get();
    }

    std::optional<QUuid> activate(
        int attempts = 1, std::function<bool()> shouldProceed = [] { return true; }) {
        std::promise<std::optional<QUuid>> activated;
        m_store->activateAfterAnalyticsIdentityTransition(
            attempts, 100ms, std::move(shouldProceed),
            [&](std::optional<QUuid> epoch) { activated.set_value(epoch); });
        return activated.get_future().get();
    }

    bool quarantine(std::function<bool()> shouldProceed = [] { return true; }) {
        std::promise<bool> done;
        m_store->quarantineForAnalyticsIdentityTransition(1, 100ms, std::move(shouldProceed),
                                                          [&](bool written) { done.set_value(written); });
        return done.get_future().get();
    }

    void append(const OrvoEchoTelemetryRecord& record) {
        m_store->append(record);
        m_store->waitForQueuedWork();
    }

    static std::optional<OrvoEchoTelemetryDrainBatch> claimed(const Outcome& outcome) {
        if (const auto* batch = std::get_if<Outcome::Claimed>(&outcome.value))
            return batch->batch;
        return std::nullopt;
    }

private Q_SLOTS:
    void init() {
        m_groupId = freshGroupId(QStringLiteral("telemetry"));
        m_container = containerOf(m_groupId);
        QVERIFY(QDir().mkpath(m_container));
        m_delays.clear();
        m_store.reset();
    }

    void firstUseStartsAReadyQueue() {
        m_store = makeTelemetry();
        const std::optional<Envelope> created = stored();
        QVERIFY(created);
        QCOMPARE(created->identityState, State::ready);
        QVERIFY(created->records.empty() && created->dropSummaries.empty());
        const OrvoEchoTelemetryRecord record = entryAt(m_clock.now());
        append(record);
        const Envelope after = *stored();
        QCOMPARE(after.identityEpoch, created->identityEpoch);
        QCOMPARE(after.records, std::vector<Envelope::StoredRecord>({{created->identityEpoch, record}}));
        QCOMPARE(QFileInfo(m_container + QStringLiteral("/orvo_echo_telemetry.lock")).exists(), true);
    }

    // The other process appends; this one drains what it appended, under the epoch both share.
    void appendsOfAnotherProcessAreDrainedHere() {
        ChildProcess child({QStringLiteral("store"), m_groupId});
        QCOMPARE(child.nextLine(), QByteArray("ready"));
        const QByteArray epochText = child.request("telemetry-append 3");
        const QUuid epoch(QString::fromLatin1(epochText));
        QVERIFY2(!epoch.isNull(), epochText.constData());
        m_store = OrvoEchoTelemetryStore::create(m_container);
        // The new store readies its queue under the lock on its own thread; a drain meanwhile is deferred.
        m_store->waitForQueuedWork();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const std::optional<OrvoEchoTelemetryDrainBatch> batch = claimed(m_store->takePending(epoch, now));
        QVERIFY(batch);
        QCOMPARE(batch->records.size(), std::size_t(3));
        QCOMPARE(batch->drainedAt, now);
        QCOMPARE(m_store->takePending(epoch, now), Outcome{Outcome::Empty{}});
    }

    void theRecordCap() {
        m_store = makeTelemetry();
        for (int index = 0; index < 65; ++index) {
            m_clock.advanceMs(10);
            append(entryAt(m_clock.now()));
        }
        Envelope envelope = *stored();
        QCOMPARE(envelope.records.size(), std::size_t(64));
        QCOMPARE(envelope.dropSummaries, std::vector<Summary>({Summary(Drop::queueFull, 1, 1)}));
        QCOMPARE(envelope.records.front().record.createdAt(),
                 m_clock.now().addMSecs(-630)); // the first is gone

        const Envelope handMade = readyWith(100);
        writeEnvelope(handMade);
        const std::optional<OrvoEchoTelemetryDrainBatch> batch =
            claimed(m_store->takePending(handMade.identityEpoch, m_clock.now()));
        QVERIFY(batch);
        QCOMPARE(batch->records.size(), std::size_t(64));
        QCOMPARE(batch->records.front().createdAt(), m_clock.now().addSecs(-63));
        QCOMPARE(batch->dropSummaries, std::vector<Summary>({Summary(Drop::queueFull, 1, 36)}));
    }

    void sevenDaysOld_data() {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("kept");
        QTest::addRow("exactly 604,800 s old stays") << qint64(604800000) << true;
        QTest::addRow("a second older is expired") << qint64(604801000) << false;
        QTest::addRow("dated in the future stays") << qint64(-60000) << true;
    }

    void sevenDaysOld() {
        QFETCH(qint64, ageMs);
        QFETCH(bool, kept);
        Envelope envelope = Envelope::fresh(State::ready);
        envelope.records.push_back({envelope.identityEpoch, entryAt(m_clock.now().addMSecs(-ageMs))});
        writeEnvelope(envelope);
        m_store = makeTelemetry();
        const std::optional<OrvoEchoTelemetryDrainBatch> batch =
            claimed(m_store->takePending(envelope.identityEpoch, m_clock.now()));
        QVERIFY(batch);
        QCOMPARE(batch->records.size(), std::size_t(kept ? 1 : 0));
        QCOMPARE(batch->dropSummaries,
                 kept ? std::vector<Summary>() : std::vector<Summary>({Summary(Drop::expired, 1, 1)}));
    }

    void invalidEnvelopesAreFenced_data() {
        QTest::addColumn<QByteArray>("damage");
        QTest::addRow("version 2") << QByteArray("version");
        QTest::addRow("a record of another epoch") << QByteArray("record epoch");
        QTest::addRow("an invalid record") << QByteArray("invalid record");
        QTest::addRow("no incident") << QByteArray("incidents 0");
        QTest::addRow("10,001 incidents") << QByteArray("incidents 10001");
        QTest::addRow("a corrupt-file summary with a known count") << QByteArray("corrupt known");
        QTest::addRow("a queue-full summary without one") << QByteArray("full unknown");
    }

    // Each is reset to a quarantined queue of a new epoch with one corruptFile summary: an append into it is
    // let go, and the producer's epoch cleared (the next append starts a resolution that finds no epoch).
    void invalidEnvelopesAreFenced() {
        QFETCH(QByteArray, damage);
        m_store = makeTelemetry();
        Envelope envelope = *stored();
        envelope.records.push_back({envelope.identityEpoch, entryAt(m_clock.now())});
        if (damage == "version")
            envelope.version = 2;
        if (damage == "record epoch")
            envelope.records.front().identityEpoch = QUuid::createUuid();
        if (damage == "invalid record")
            envelope.records.push_back(
                {envelope.identityEpoch,
                 *decodeRecord<OrvoEchoTelemetryRecord>(
                     "{\"createdAt\":1,\"payload\":{\"actionTapped\":{\"action\":\"copy\","
                     "\"phase\":\"error\",\"clientTurnIndex\":1}}}")});
        const auto summary = [](Drop reason, qint64 incidents, std::optional<qint64> known) {
            QByteArray json = *encodeRecord(Summary(reason, 1, known));
            json.replace("\"incidentCount\":1", "\"incidentCount\":" + QByteArray::number(incidents));
            return *decodeRecord<Summary>(json);
        };
        if (damage == "incidents 0")
            envelope.dropSummaries.push_back(summary(Drop::expired, 0, 1));
        if (damage == "incidents 10001")
            envelope.dropSummaries.push_back(summary(Drop::expired, 10001, 1));
        if (damage == "corrupt known")
            envelope.dropSummaries.push_back(Summary(Drop::corruptFile, 1, 1));
        if (damage == "full unknown")
            envelope.dropSummaries.push_back(Summary(Drop::queueFull, 1, std::nullopt));
        writeEnvelope(envelope);

        append(entryAt(m_clock.now()));
        const Envelope reset = *stored();
        QCOMPARE(reset.identityState, State::quarantined);
        QVERIFY(reset.identityEpoch != envelope.identityEpoch);
        QVERIFY(reset.records.empty());
        QCOMPARE(reset.dropSummaries, std::vector<Summary>({Summary(Drop::corruptFile, 1, std::nullopt)}));
        append(entryAt(m_clock.now())); // no epoch: let go, and the resolution it starts finds none
        QCOMPARE(*stored(), reset);
    }

    void theSizeBound_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("read");
        QTest::addRow("65,536 bytes are read") << qsizetype(65536) << true;
        QTest::addRow("65,537 bytes are corrupt") << qsizetype(65537) << false;
    }

    void theSizeBound() {
        QFETCH(qsizetype, size);
        QFETCH(bool, read);
        const Envelope envelope = readyWith(0);
        QByteArray bytes = *encodeRecord(envelope);
        bytes.append(QByteArray(size - bytes.size(), ' ')); // JSON allows trailing whitespace
        writeFile(bytes);
        m_store = makeTelemetry();
        const Outcome outcome = m_store->takePending(envelope.identityEpoch, m_clock.now());
        QCOMPARE(outcome, read ? Outcome{Outcome::Empty{}} : Outcome{Outcome::IdentityMismatch{}});
        if (!read)
            QCOMPARE(stored()->identityState, State::quarantined);
    }

    // While the other process holds the lock, appends count append_lock_busy; the next append that gets
    // the lock writes the summary.
    void aBusyLockIsCountedAndWrittenLater() {
        m_store = makeTelemetry();
        const QUuid epoch = stored()->identityEpoch;
        ChildProcess child({QStringLiteral("store"), m_groupId});
        QCOMPARE(child.nextLine(), QByteArray("ready"));
        QCOMPARE(child.request("hold telemetry"), QByteArray("held"));
        append(entryAt(m_clock.now()));
        append(entryAt(m_clock.now()));
        QVERIFY(stored()->dropSummaries.empty());
        QCOMPARE(m_store->takePending(epoch, m_clock.now()), Outcome{Outcome::Deferred{}});
        child.send("release");
        QCOMPARE(child.nextLine(), QByteArray("released"));
        const OrvoEchoTelemetryRecord kept = entryAt(m_clock.now());
        append(kept);
        const Envelope after = *stored();
        QCOMPARE(after.records.size(), std::size_t(1));
        QCOMPARE(after.dropSummaries, std::vector<Summary>({Summary(Drop::appendLockBusy, 2, 2)}));
        append(kept); // written once: the pending table was cleared
        QCOMPARE(stored()->dropSummaries, after.dropSummaries);
    }

    // Counts gathered under one epoch are not written into another's file.
    void pendingDropsOfAnOldEpochAreDiscarded() {
        m_store = makeTelemetry();
        ChildProcess child({QStringLiteral("store"), m_groupId});
        QCOMPARE(child.nextLine(), QByteArray("ready"));
        QCOMPARE(child.request("hold telemetry"), QByteArray("held"));
        append(entryAt(m_clock.now()));
        child.send("release");
        QCOMPARE(child.nextLine(), QByteArray("released"));
        writeEnvelope(readyWith(0));    // another process's activation meanwhile
        append(entryAt(m_clock.now())); // let go: stamped with the old epoch, it adopts the file's
        QVERIFY(stored()->dropSummaries.empty());
        append(entryAt(m_clock.now()));
        QCOMPARE(stored()->records.size(), std::size_t(1));
        QVERIFY(stored()->dropSummaries.empty());
    }

    void attemptLimits_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("delays");
        QTest::addRow("0 behaves as 1") << 0 << 0;
        QTest::addRow("3 attempts, two delays apart") << 3 << 2;
    }

    void attemptLimits() {
        QFETCH(int, limit);
        QFETCH(int, delays);
        m_store = makeTelemetry();
        ChildProcess child({QStringLiteral("store"), m_groupId});
        QCOMPARE(child.nextLine(), QByteArray("ready"));
        QCOMPARE(child.request("hold telemetry"), QByteArray("held"));
        m_delays.clear();
        QCOMPARE(resolve(limit), std::optional<QUuid>());
        QCOMPARE(m_delays, std::vector<std::chrono::milliseconds>(std::size_t(delays), 250ms));

        m_delays.clear();
        const auto log = TestSupport::CapturingLog::install();
        QCOMPARE(activate(limit), std::optional<QUuid>());
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(int(m_delays.size()), delays);
        QCOMPARE(log->count(QStringLiteral(
                     "Orvo Echo telemetry identity fence rotation deferred after bounded retries")),
                 1);
        child.send("release");
        QCOMPARE(child.nextLine(), QByteArray("released"));
    }

    void fenceRewrites() {
        m_store = makeTelemetry();
        const QUuid first = stored()->identityEpoch;
        append(entryAt(m_clock.now()));
        QVERIFY(quarantine());
        QCOMPARE(stored()->identityState, State::quarantined);
        QVERIFY(stored()->records.empty()); // discarded, uncounted
        QCOMPARE(m_store->takePending(first, m_clock.now()), Outcome{Outcome::IdentityMismatch{}});
        append(entryAt(m_clock.now())); // let go: the quarantine cleared the producer's epoch
        QVERIFY(stored()->records.empty());

        const std::optional<QUuid> activated = activate();
        QVERIFY(activated && *activated != first);
        const OrvoEchoTelemetryRecord record = entryAt(m_clock.now());
        append(record);
        const std::optional<OrvoEchoTelemetryDrainBatch> batch =
            claimed(m_store->takePending(*activated, m_clock.now()));
        QVERIFY(batch);
        QCOMPARE(batch->records, std::vector<OrvoEchoTelemetryRecord>({record}));
        QCOMPARE(m_store->takePending(*activated, m_clock.now()), Outcome{Outcome::Empty{}});
    }

    void aRewriteThatShouldNotProceed() {
        m_store = makeTelemetry();
        const Envelope before = *stored();
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!quarantine([] { return false; }));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining(QStringLiteral("Orvo Echo telemetry")), 0);
        QCOMPARE(*stored(), before);
        // Told no only under the lock: one failed attempt, retried, and the retry's first question ends it.
        int asked = 0;
        QCOMPARE(activate(2, [&] { return ++asked == 1; }), std::optional<QUuid>());
        QCOMPARE(asked, 3);
        QCOMPARE(*stored(), before);
    }

    void drains_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("outcome");
        QTest::addColumn<int>("records");
        QTest::addColumn<std::vector<Summary>>("summaries");
        QTest::addRow("no queue file: no file is made")
            << QByteArray("none") << QByteArray("identityMismatch") << 0 << std::vector<Summary>();
        QTest::addRow("drop summaries only") << QByteArray("summaries") << QByteArray("claimed") << 0
                                             << std::vector<Summary>({Summary(Drop::writeFailed, 2, 2)});
        QTest::addRow("only expired records") << QByteArray("expired") << QByteArray("claimed") << 0
                                              << std::vector<Summary>({Summary(Drop::expired, 1, 3)});
        QTest::addRow("a truncated file is quarantined")
            << QByteArray("truncated") << QByteArray("identityMismatch") << 0 << std::vector<Summary>();
        QTest::addRow("another epoch")
            << QByteArray("other epoch") << QByteArray("identityMismatch") << 0 << std::vector<Summary>();
    }

    void drains() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, outcome);
        QFETCH(int, records);
        QFETCH(std::vector<Summary>, summaries);
        // The store's first resolution meets a held lock, so it creates no file.
        std::optional<CommonKit::FileLock> held =
            CommonKit::FileLock::acquire(m_container + QStringLiteral("/orvo_echo_telemetry.lock"));
        m_store = makeTelemetry();
        held.reset();
        QUuid expected = QUuid::createUuid();
        if (file != "none" && file != "truncated") {
            Envelope envelope = readyWith(file == "expired" ? 0 : 1);
            if (file == "summaries") {
                envelope.records.clear();
                envelope.dropSummaries.push_back(Summary(Drop::writeFailed, 2, 2));
            }
            for (int index = 0; file == "expired" && index < 3; ++index)
                envelope.records.push_back({envelope.identityEpoch, entryAt(m_clock.now().addDays(-8))});
            if (file != "other epoch")
                expected = envelope.identityEpoch;
            writeEnvelope(envelope);
        }
        if (file == "truncated")
            writeFile("{\"version\":3,\"identityEpoch\":");

        const Outcome drained = m_store->takePending(expected, m_clock.now());
        const std::optional<OrvoEchoTelemetryDrainBatch> batch = claimed(drained);
        QCOMPARE(batch.has_value(), outcome == "claimed");
        if (outcome == "identityMismatch")
            QCOMPARE(drained, Outcome{Outcome::IdentityMismatch{}});
        if (file == "none")
            QVERIFY(!QFileInfo::exists(dataPath()));
        if (file == "truncated")
            QCOMPARE(stored()->dropSummaries,
                     std::vector<Summary>({Summary(Drop::corruptFile, 1, std::nullopt)}));
        if (!batch)
            return;
        QCOMPARE(int(batch->records.size()), records);
        QCOMPARE(batch->dropSummaries, summaries);
        QVERIFY(stored()->records.empty() && stored()->dropSummaries.empty());
    }
};

ORVO_TEST_MAIN(tst_OrvoEchoTelemetryStore)
#include "tst_OrvoEchoTelemetryStore.moc"
