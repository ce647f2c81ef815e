#include "StoreTestSupport.h"

#include <CommonKit/UuidText.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelStoreError.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;
using OptionalText = std::optional<QString>;
using TessimarCore::TranscriptionAudioAttachment;

namespace {

TranscriptionAudioAttachment attachment(const QString& filename, const QString& type, qint64 size = 4096) {
    return {{filename, 1500, size}, type};
}

} // namespace

class tst_HistoryAudioCleanup : public QObject {
    Q_OBJECT

    QString m_folder;
    int m_counter = 0;
    std::shared_ptr<ModelContainer> m_container;

    // A saved dictation record without a recording.
    QUuid savedRecord(std::optional<QString> audioFilename = std::nullopt) {
        ModelContext context(m_container);
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("words"), std::nullopt, QStringLiteral("Direct"),
            std::nullopt, 2.0, QStringLiteral("dictation"), std::nullopt);
        record->setEncryptedText(QStringLiteral("words"));
        record->audioFilename = FieldEncryptor::encrypt(audioFilename);
        context.insert(record);
        context.save();
        return record->id;
    }

    std::shared_ptr<TranscriptionRecord> stored(const QUuid& id) {
        ModelContext context(m_container);
        FetchDescriptor<TranscriptionRecord> byID;
        byID.predicate = Predicate::equal(QStringLiteral("id"), id);
        const auto records = context.fetch(byID);
        return records.empty() ? nullptr : records.front();
    }

private Q_SLOTS:
    void initTestCase() {
        StoreTestSupport::useTestIdentity(QStringLiteral("audiocleanup"));
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("audio-cleanup"));
    }
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        m_container = StoreTestSupport::openPersonalStore(
            m_folder + QStringLiteral("/store-%1.sqlite").arg(++m_counter));
    }

    void attachesToARecordWithoutRecording_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("storedType");
        QTest::newRow("media type") << "audio/ogg"
                                    << "ogg";
        QTest::newRow("none") << ""
                              << "ogg";
        QTest::newRow("capitals kept") << "WAV"
                                       << "WAV";
        QTest::newRow("trailing slash") << "audio/x-flac/"
                                        << "x-flac";
        QTest::newRow("slashes only") << "//"
                                      << "//";
    }
    void attachesToARecordWithoutRecording() {
        QFETCH(QString, type);
        const QUuid id = savedRecord();
        ModelContext context(m_container);
        QVERIFY(HistoryAudioCleanupService::attachAudio(attachment(QStringLiteral("take.ogg"), type), id,
                                                        context));
        const auto record = stored(id);
        QVERIFY(record->audioFilename->startsWith(FieldEncryptor::prefix));
        QVERIFY(record->audioFileType->startsWith(FieldEncryptor::prefix));
        QCOMPARE(FieldEncryptor::decrypt(record->audioFilename), OptionalText("take.ogg"));
        QCOMPARE(record->audioFileSize, std::optional<qint64>(4096));
        QTEST(*FieldEncryptor::decrypt(record->audioFileType), "storedType");
        QCOMPARE(record->decryptedText(), QStringLiteral("words"));
    }

    void neverReplacesARecording_data() {
        QTest::addColumn<QString>("existing");
        QTest::newRow("a file") << "first.ogg";
        QTest::newRow("an empty name") << "";
    }
    void neverReplacesARecording() {
        QFETCH(QString, existing);
        const QUuid id = savedRecord(existing);
        ModelContext context(m_container);
        QVERIFY(!HistoryAudioCleanupService::attachAudio(attachment(QStringLiteral("other.ogg"), "audio/ogg"),
                                                         id, context));
        const auto record = stored(id);
        QCOMPARE(FieldEncryptor::decrypt(record->audioFilename), OptionalText(existing));
        QVERIFY(!record->audioFileSize);
        QVERIFY(!context.hasChanges());
    }

    void recordDeletedMeanwhile() {
        const QUuid id = savedRecord();
        ModelContext deleting(m_container);
        FetchDescriptor<TranscriptionRecord> byID;
        byID.predicate = Predicate::equal(QStringLiteral("id"), id);
        deleting.remove(deleting.fetch(byID).front());
        deleting.save();

        const auto log = TestSupport::CapturingLog::install();
        ModelContext context(m_container);
        const bool attached = HistoryAudioCleanupService::attachAudio(
            attachment(QStringLiteral("late.ogg"), "audio/ogg"), id, context);
        TestSupport::CapturingLog::uninstall();
        QVERIFY(!attached);
        QCOMPARE(log->count(QStringLiteral(" no longer exists")), 1);
        QVERIFY(log->contains(QStringLiteral("Skipped audio backfill because history record ") +
                              CommonKit::uuidText(id) + QStringLiteral(" no longer exists")));
        QCOMPARE(context.fetchCount(FetchDescriptor<TranscriptionRecord>{}), 0);
    }

    // The other program changes the row after the session fetched it: the session's save meets the
    // change, and the backfill starts over on the row as stored, keeping both.
    void aRowChangedElsewhereKeepsBothChanges() {
        const QUuid id = savedRecord();
        ModelContext session(m_container);
        FetchDescriptor<TranscriptionRecord> byID;
        byID.predicate = Predicate::equal(QStringLiteral("id"), id);
        const auto held = session.fetch(byID).front();
        {
            ModelContext other(m_container);
            other.fetch(byID).front()->editedText = QStringLiteral("edited elsewhere");
            other.save();
        }
        QVERIFY(HistoryAudioCleanupService::attachAudio(attachment(QStringLiteral("late.ogg"), "audio/ogg"),
                                                        id, session));
        QCOMPARE(FieldEncryptor::decrypt(held->audioFilename), OptionalText("late.ogg"));
        QVERIFY(!session.hasChanges());
        const auto record = stored(id);
        QCOMPARE(FieldEncryptor::decrypt(record->audioFilename), OptionalText("late.ogg"));
        QCOMPARE(record->editedText, OptionalText("edited elsewhere"));
    }

    // A save that fails (the session's context also holds a row whose identifier is taken) leaves the
    // record without the attachment, so the context's next save does not write it.
    void failedSaveLeavesTheRecordAsItWas() {
        const QUuid id = savedRecord();
        ModelContext session(m_container);
        FetchDescriptor<TranscriptionRecord> byID;
        byID.predicate = Predicate::equal(QStringLiteral("id"), id);
        const auto held = session.fetch(byID).front();
        session.insert(std::make_shared<TranscriptionRecord>(*held));
        QVERIFY_THROWS_EXCEPTION(ModelStoreError,
                                 HistoryAudioCleanupService::attachAudio(
                                     attachment(QStringLiteral("late.ogg"), "audio/ogg"), id, session));
        QVERIFY(!held->audioFilename && !held->audioFileSize && !held->audioFileType);
        QVERIFY(!stored(id)->audioFilename);
    }
};

ORVO_TEST_MAIN(tst_HistoryAudioCleanup)
#include "tst_HistoryAudioCleanup.moc"
