#include "StoreTestSupport.h"

#include <CommonKit/UuidText.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <Shared/Services/HistoryDeletionService.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QSignalSpy>

using namespace OrvoKeyboard;
using TessimarCore::RecordingFileWriter;
using TessimarCore::RecordingHistoryManager;

namespace {

struct Spec {
    std::optional<QString> file;
    std::optional<QString> status;
    qint64 size = 0;
    double duration = 2.0;
};

} // namespace

Q_DECLARE_METATYPE(Spec)

// Two-phase deletion of history records and the clearing of kept recordings, over a real store and
// recordings folder.
class tst_HistoryDeletion : public QObject {
    Q_OBJECT

    QString m_folder;
    QString m_recordings;
    int m_counter = 0;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<RecordingHistoryManager> m_manager;

    // Saves one record per spec (a file name is stored encrypted; "enc1:broken" is stored as it is) and
    // creates each named file with `size` bytes.
    std::vector<QUuid> save(const QList<Spec>& specs) {
        ModelContext context(m_container);
        std::vector<QUuid> ids;
        for (const Spec& spec : specs) {
            auto record = std::make_shared<TranscriptionRecord>(
                QUuid::createUuid(), QStringLiteral("one two three"), std::nullopt, QStringLiteral("Direct"),
                std::nullopt, spec.duration, QStringLiteral("dictation"), std::nullopt);
            record->status = spec.status;
            if (spec.file) {
                record->audioFilename = spec.file->startsWith(QStringLiteral("enc1:"))
                                            ? spec.file
                                            : FieldEncryptor::encrypt(spec.file);
                record->audioFileSize = spec.size;
                if (!spec.file->isEmpty() && !spec.file->startsWith(QStringLiteral("enc1:")) &&
                    !QFileInfo::exists(pathOf(*spec.file)))
                    StoreTestSupport::writeFile(pathOf(*spec.file), QByteArray(int(spec.size), 'a'));
            }
            context.insert(record);
            ids.push_back(record->id);
        }
        context.save();
        return ids;
    }

    QString pathOf(const QString& file) const { return m_recordings + QLatin1Char('/') + file; }

    static HistoryDeletionService::Records fetch(ModelContext& context, const std::vector<QUuid>& ids) {
        HistoryDeletionService::Records records;
        for (const QUuid& id : ids) {
            FetchDescriptor<TranscriptionRecord> byID;
            byID.predicate = Predicate::equal(QStringLiteral("id"), id);
            const auto found = context.fetch(byID);
            if (!found.empty())
                records.push_back(found.front());
        }
        return records;
    }

    qint64 storedCount() {
        ModelContext context(m_container);
        return context.fetchCount<TranscriptionRecord>();
    }

    // A name the manager cannot remove, even as root: a folder that is not empty.
    void makeUnremovable(const QString& file) { QDir().mkpath(pathOf(file) + QStringLiteral("/inside")); }

private Q_SLOTS:
    void initTestCase() {
        StoreTestSupport::useTestIdentity(QStringLiteral("historydeletion"));
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("history-deletion"));
    }
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        m_container = StoreTestSupport::openPersonalStore(
            m_folder + QStringLiteral("/store-%1.sqlite").arg(++m_counter));
        m_recordings = m_folder + QStringLiteral("/recordings-%1").arg(m_counter);
        QDir().mkpath(m_recordings);
        m_manager = std::make_unique<RecordingHistoryManager>(
            QStringList{m_recordings}, RecordingFileWriter::Operations::live(),
            RecordingHistoryManager::Migration{}, std::nullopt);
        QVERIFY(TestSupport::await(m_manager->preparedHistoryDirectory()));
    }
    void cleanup() {
        m_manager.reset();
        m_container.reset();
    }

    void aSharedRecordingGoesWithTheLastRecordNamingIt_data() {
        QTest::addColumn<bool>("deleteBoth");
        QTest::addRow("both records deleted together remove the file once") << true;
        QTest::addRow("one of them deleted alone keeps the file") << false;
    }
    void aSharedRecordingGoesWithTheLastRecordNamingIt() {
        QFETCH(bool, deleteBoth);
        const auto ids =
            save({{QStringLiteral("shared.ogg"), {}, 100}, {QStringLiteral("shared.ogg"), {}, 100}});
        ModelContext context(m_container);
        const auto records = fetch(context, deleteBoth ? ids : std::vector<QUuid>{ids[0]});
        const auto prepared = HistoryDeletionService::prepareDeletion(records, context, *m_manager);
        QCOMPARE(prepared.records.size(), records.size());
        QCOMPARE(prepared.failedRecords, qint64(0));
        QCOMPARE(QFileInfo::exists(pathOf(QStringLiteral("shared.ogg"))), !deleteBoth);
        const auto summary = HistoryDeletionService::commitPreparedDeletion(prepared.records, 0, context);
        QCOMPARE(summary.deletedRecords, qint64(records.size()));
        QCOMPARE(storedCount(), qint64(2 - records.size()));
    }

    void aRecordingThatCannotBeRemovedHoldsItsRecordBack() {
        auto log = TestSupport::CapturingLog::install();
        makeUnremovable(QStringLiteral("stuck.ogg"));
        const auto ids = save({{QStringLiteral("stuck.ogg"), {}, 10, 3.0},
                               {QStringLiteral("fine.ogg"), {}, 10, 5.0},
                               {std::nullopt, {}, 0, 7.0}});
        ModelContext context(m_container);
        const auto prepared =
            HistoryDeletionService::prepareDeletion(fetch(context, ids), context, *m_manager);
        QCOMPARE(prepared.failedRecords, qint64(1));
        QCOMPARE(prepared.records.size(), size_t(2));
        QVERIFY(!QFileInfo::exists(pathOf(QStringLiteral("fine.ogg"))));
        QVERIFY(
            log->contains(QStringLiteral("Skipped deleting 1 records due to audio file deletion failure")));
        QVERIFY(log->countContaining(QStringLiteral("Failed to delete recording stuck.ogg")) == 1);

        const auto summary =
            HistoryDeletionService::commitPreparedDeletion(prepared.records, prepared.failedRecords, context);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(summary.deletedRecords, qint64(2));
        QCOMPARE(summary.failedRecords, qint64(1));
        // Only the deleted records count: 5 s and 7 s, three words each.
        QCOMPARE(summary.deletedStats.totalRecordingTime, 12.0);
        QCOMPARE(summary.deletedStats.totalWordCount, qint64(6));
        QCOMPARE(summary.deletedStats.totalTranscriptions, qint64(2));
        QCOMPARE(storedCount(), qint64(1));
        ModelContext reader(m_container);
        QCOMPARE(fetch(reader, {ids[0]}).size(), size_t(1));
    }

    void namesThatGiveNoFileDeleteNoFile_data() {
        QTest::addColumn<QString>("storedName");
        QTest::addRow("an empty name") << QString();
        QTest::addRow("an undecryptable name") << QStringLiteral("enc1:broken");
    }
    void namesThatGiveNoFileDeleteNoFile() {
        QFETCH(QString, storedName);
        const auto ids = save({{storedName, {}, 10}});
        StoreTestSupport::writeFile(pathOf(QStringLiteral("bystander.ogg")), "x");
        ModelContext context(m_container);
        const auto prepared =
            HistoryDeletionService::prepareDeletion(fetch(context, ids), context, *m_manager);
        QCOMPARE(prepared.records.size(), size_t(1));
        QVERIFY(QFileInfo::exists(pathOf(QStringLiteral("bystander.ogg"))));
    }

    void anEmptyDeletionSavesNothing() {
        save({{QStringLiteral("kept.ogg"), {}, 10}});
        ModelContext context(m_container);
        const auto prepared = HistoryDeletionService::prepareDeletion({}, context, *m_manager);
        QVERIFY(prepared.records.empty());
        QCOMPARE(prepared.failedRecords, qint64(0));
        QSignalSpy saves(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave);
        const auto summary = HistoryDeletionService::commitPreparedDeletion({}, 3, context);
        QCOMPARE(saves.size(), 0);
        QCOMPARE(summary.deletedRecords, qint64(0));
        QCOMPARE(summary.failedRecords, qint64(3));
        QCOMPARE(summary.deletedStats.totalTranscriptions, qint64(0));
        QVERIFY(QFileInfo::exists(pathOf(QStringLiteral("kept.ogg"))));
    }

    void statisticsCountEachDeletableFileOnceAtItsLargestSize_data() {
        QTest::addColumn<QList<Spec>>("specs");
        QTest::addColumn<qint64>("records");
        QTest::addColumn<qint64>("bytes");
        QTest::addRow("no recording at all") << QList<Spec>{{std::nullopt, {}, 0}} << qint64(0) << qint64(0);
        QTest::addRow("two successful records share a file of 1,000 and 1,200 bytes")
            << QList<Spec>{{QStringLiteral("a.ogg"), {}, 1000}, {QStringLiteral("a.ogg"), {}, 1200}}
            << qint64(2) << qint64(1200);
        QTest::addRow("a failed record also names the file")
            << QList<Spec>{{QStringLiteral("a.ogg"), {}, 1000},
                           {QStringLiteral("a.ogg"), QStringLiteral("error"), 1000}}
            << qint64(1) << qint64(0);
        QTest::addRow("an undecryptable name counts its record but no bytes")
            << QList<Spec>{{QStringLiteral("enc1:broken"), {}, 500}} << qint64(1) << qint64(0);
    }
    void statisticsCountEachDeletableFileOnceAtItsLargestSize() {
        QFETCH(QList<Spec>, specs);
        QFETCH(qint64, records);
        QFETCH(qint64, bytes);
        save(specs);
        ModelContext context(m_container);
        const auto stats = HistoryAudioCleanupService::successfulAudioStats(context);
        QCOMPARE(stats.records, records);
        QCOMPARE(stats.bytes, bytes);
        const auto summary = HistoryAudioCleanupService::clearSuccessfulRecordings(context, *m_manager);
        QCOMPARE(summary.clearedRecords, records);
        QCOMPARE(summary.failedRecords, qint64(0));
        QCOMPARE(summary.freedBytes, bytes);
    }

    void clearingNeverDeletesAFileAFailedRecordNames() {
        const auto ids = save(
            {{QStringLiteral("a.ogg"), {}, 1000}, {QStringLiteral("a.ogg"), QStringLiteral("error"), 1000}});
        ModelContext context(m_container);
        HistoryAudioCleanupService::clearSuccessfulRecordings(context, *m_manager);
        QVERIFY(QFileInfo::exists(pathOf(QStringLiteral("a.ogg"))));
        ModelContext reader(m_container);
        const auto records = fetch(reader, ids);
        QVERIFY(!records[0]->audioFilename);
        QCOMPARE(HistoryAudioCleanupService::fileNameOf(*records[1]),
                 std::optional<QString>(QStringLiteral("a.ogg")));
    }

    void clearingASharedFileDeletesItOnceAndCountsItsBytesOnce() {
        save({{QStringLiteral("a.ogg"), {}, 1000}, {QStringLiteral("a.ogg"), {}, 1200}});
        ModelContext context(m_container);
        const auto summary = HistoryAudioCleanupService::clearSuccessfulRecordings(context, *m_manager);
        QCOMPARE(summary.clearedRecords, qint64(2));
        QCOMPARE(summary.freedBytes, qint64(1200));
        QVERIFY(!QFileInfo::exists(pathOf(QStringLiteral("a.ogg"))));
    }

    void aRecordingThatCannotBeClearedKeepsItsFields() {
        auto log = TestSupport::CapturingLog::install();
        makeUnremovable(QStringLiteral("stuck.ogg"));
        const auto ids = save({{QStringLiteral("stuck.ogg"), {}, 10}});
        ModelContext context(m_container);
        QSignalSpy saves(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave);
        const auto summary = HistoryAudioCleanupService::clearSuccessfulRecordings(context, *m_manager);
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(summary.failedRecords, qint64(1));
        QCOMPARE(summary.clearedRecords, qint64(0));
        QCOMPARE(saves.size(), 0);
        QVERIFY(
            log->contains(QStringLiteral("Keeping audio metadata because file deletion failed for record ") +
                          CommonKit::uuidText(ids[0])));
        QVERIFY(log->contains(QStringLiteral("Failed to clear audio for 1 successful history records")));
        ModelContext reader(m_container);
        const auto record = fetch(reader, ids).front();
        QVERIFY(record->audioFilename);
        QCOMPARE(record->audioFileSize, std::optional<qint64>(10));
    }

    void clearingOneOfThreeReferencesLowersTheCount() {
        const auto ids = save({{QStringLiteral("a.ogg"), {}, 10}});
        ModelContext context(m_container);
        HistoryAudioCleanupService::ReferenceCounts counts{{QStringLiteral("a.ogg"), 3}};
        QVERIFY(HistoryAudioCleanupService::clearAudioAttachment(*fetch(context, ids).front(), counts,
                                                                 *m_manager));
        QCOMPARE(counts.value(QStringLiteral("a.ogg")), qint64(2));
        QVERIFY(QFileInfo::exists(pathOf(QStringLiteral("a.ogg"))));
    }
};

ORVO_TEST_MAIN(tst_HistoryDeletion)
#include "tst_HistoryDeletion.moc"
