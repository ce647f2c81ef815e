#include "StoreTestSupport.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <Shared/Services/HistoryAudioRecoveryService.h>
#include <Shared/Services/HistoryMaintenanceService.h>
#include <Shared/Services/OrphanAudioSafetyNet.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QCoroTask>
#include <QDir>
#include <QProcess>

using namespace OrvoKeyboard;
namespace SafetyNet = OrphanAudioSafetyNet;
using SafetyNet::OrphanFile;

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

const QDateTime fixedNow(QDate(2025, 3, 4), QTime(12, 0), Qt::UTC);
constexpr qint64 hour = 3600;
constexpr qint64 day = 86400;

// Sixteen-bit mono PCM at 16 kHz of `seconds`, a quiet tone.
QByteArray pcmOf(double seconds) {
    QByteArray pcm(qsizetype(seconds * 16000) * 2, '\0');
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        pcm[i + 1] = char((i / 64) % 2 ? 8 : -8);
    return pcm;
}

} // namespace

// The safety net over a real store and a real recordings folder.
class tst_OrphanAudioSafetyNet : public QObject {
    Q_OBJECT

    QString m_folder;
    QString m_recordings;
    int m_counter = 0;
    QString m_storePath;
    std::shared_ptr<ModelContainer> m_container;

    // A recording in the folder, last modified `ageSeconds` ago.
    QString writeRecording(const QString& name, const QByteArray& content, qint64 ageSeconds) {
        const QString path = m_recordings + QLatin1Char('/') + name;
        StoreTestSupport::writeFile(path, content);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                         QFileDevice::FileModificationTime);
        return name;
    }
    QString writeWav(const QString& name, double seconds, qint64 ageSeconds) {
        return writeRecording(name, TessimarCore::AudioRecorder::wrapPCMInWAV(pcmOf(seconds)), ageSeconds);
    }
    bool exists(const QString& name) const {
        return QFileInfo::exists(m_recordings + QLatin1Char('/') + name);
    }

    void saveRecord(const QDateTime& createdAt, std::optional<QString> storedName = std::nullopt) {
        ModelContext context(m_container);
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("words"), std::nullopt, QStringLiteral("Direct"),
            std::nullopt, std::nullopt, QStringLiteral("dictation"), std::nullopt);
        record->createdAt = createdAt;
        record->audioFilename = storedName;
        context.insert(record);
        context.save();
    }

    // Every record, keyed by its decrypted file name (records that name none are left out).
    QHash<QString, std::shared_ptr<TranscriptionRecord>> recordsByFile() {
        ModelContext context(m_container);
        QHash<QString, std::shared_ptr<TranscriptionRecord>> records;
        for (const auto& record : context.fetch<TranscriptionRecord>()) {
            if (const auto name = HistoryAudioCleanupService::fileNameOf(*record))
                records.insert(*name, record);
        }
        return records;
    }
    qint64 recordCount() {
        ModelContext context(m_container);
        return context.fetchCount<TranscriptionRecord>();
    }

    void runPass() {
        ModelContext context(m_container);
        SafetyNet::run(context, m_recordings, QDateTime::currentDateTimeUtc());
    }
    std::shared_ptr<TestSupport::CapturingLog> runLoggedPass() {
        auto log = TestSupport::CapturingLog::install();
        runPass();
        TestSupport::CapturingLog::uninstall();
        return log;
    }

private Q_SLOTS:
    void initTestCase() {
        StoreTestSupport::useTestIdentity(QStringLiteral("orphansafetynet"));
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("orphan-safety-net"));
    }
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        AppConfig::sharedDefaults()->set(true, HistoryAudioRecoveryService::completionKey);
        m_storePath = m_folder + QStringLiteral("/store-%1/personal.sqlite").arg(++m_counter);
        QDir().mkpath(QFileInfo(m_storePath).absolutePath());
        m_container = StoreTestSupport::openPersonalStore(m_storePath);
        m_recordings = m_folder + QStringLiteral("/recordings-%1").arg(m_counter);
        QDir().mkpath(m_recordings);
    }
    void cleanup() { m_container.reset(); }

    void selectsOrphans_data() {
        QTest::addColumn<QList<qint64>>("ages");
        QTest::addColumn<QStringList>("referenced");
        QTest::addColumn<QStringList>("empty");
        QTest::addColumn<QList<qint64>>("protectedAges");
        QTest::addColumn<std::optional<qint64>>("excludeAge");
        QTest::addColumn<QStringList>("expected");
        const QList<qint64> none;
        QTest::addRow("a file 599 s old is not yet a candidate")
            << QList<qint64>{599} << QStringList() << QStringList() << none << std::optional<qint64>()
            << QStringList();
        QTest::addRow("a file 600 s old is one") << QList<qint64>{600} << QStringList() << QStringList()
                                                 << none << std::optional<qint64>() << QStringList{"f0"};
        QTest::addRow("a file modified when the pass was scheduled is left out")
            << QList<qint64>{700, 800} << QStringList() << QStringList() << none << std::optional<qint64>(700)
            << QStringList{"f1"};
        QTest::addRow("a named file and an empty one are left out")
            << QList<qint64>{700, 800, 900} << QStringList{"f0"} << QStringList{"f1"} << none
            << std::optional<qint64>() << QStringList{"f2"};
        QTest::addRow("a record without audio 600 s before a file protects it")
            << QList<qint64>{1000} << QStringList() << QStringList() << QList<qint64>{1600}
            << std::optional<qint64>() << QStringList();
        QTest::addRow("one 600 s after it protects it too")
            << QList<qint64>{1000} << QStringList() << QStringList() << QList<qint64>{400}
            << std::optional<qint64>() << QStringList();
        QTest::addRow("one 601 s before it does not")
            << QList<qint64>{1000} << QStringList() << QStringList() << QList<qint64>{1601}
            << std::optional<qint64>() << QStringList{"f0"};
        QTest::addRow("equal times keep the scan order, newest first")
            << QList<qint64>{700, 650, 700, 650} << QStringList() << QStringList() << none
            << std::optional<qint64>() << QStringList{"f1", "f3", "f0", "f2"};
        QList<qint64> many;
        QStringList newest;
        for (int i = 0; i < 250; ++i) {
            many.append(2000 - i);
            if (i >= 50)
                newest.prepend(QStringLiteral("f%1").arg(i));
        }
        QTest::addRow("of 250 candidates the 200 newest")
            << many << QStringList() << QStringList() << none << std::optional<qint64>() << newest;
    }
    void selectsOrphans() {
        QFETCH(QList<qint64>, ages);
        QFETCH(QStringList, referenced);
        QFETCH(QStringList, empty);
        QFETCH(QList<qint64>, protectedAges);
        QFETCH(std::optional<qint64>, excludeAge);
        QFETCH(QStringList, expected);
        QList<OrphanFile> files;
        for (qsizetype i = 0; i < ages.size(); ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            files.append({name, fixedNow.addSecs(-ages[i]), empty.contains(name) ? 0 : 1000});
        }
        QList<QDateTime> protectedTimes;
        for (const qint64 age : protectedAges)
            protectedTimes.append(fixedNow.addSecs(-age));
        std::optional<QDateTime> exclude;
        if (excludeAge)
            exclude = fixedNow.addSecs(-*excludeAge);
        QStringList selected;
        for (const OrphanFile& file : SafetyNet::selectOrphans(
                 files, QSet<QString>(referenced.begin(), referenced.end()), fixedNow,
                 SafetyNet::gracePeriodSeconds, SafetyNet::maxPerRun, protectedTimes, exclude))
            selected.append(file.filename);
        QCOMPARE(selected, expected);
    }

    void adoptsTheTwentyNewestAsRecoveredRecordings() {
        QStringList names;
        // The newest is an Ogg recording with its extension in capitals.
        names.append(writeRecording(QStringLiteral("newest.OGG"),
                                    TessimarCore::AudioRecorder::encodePCMToOGG(pcmOf(6.0)), hour));
        for (int i = 1; i < 25; ++i)
            names.append(
                writeWav(QStringLiteral("file-%1.wav").arg(i, 2, 10, QLatin1Char('0')), 6.0, hour + i * 60));
        const auto log = runLoggedPass();
        QVERIFY(log->contains(QStringLiteral("Orphan safety net: recovered 20 orphaned recordings (25 "
                                             "adoptable, scanned 25 files, 0 referenced)")));
        auto records = recordsByFile();
        QCOMPARE(records.size(), 20);
        for (int i = 0; i < 20; ++i)
            QVERIFY2(records.contains(names[i]), qPrintable(names[i]));
        const auto& ogg = records.value(names[0]);
        QCOMPARE(ogg->status, std::optional<QString>(QStringLiteral("error")));
        QCOMPARE(ogg->errorReason, std::optional<QString>(SafetyNet::recoveredRecordingReason));
        QCOMPARE(ogg->mode, QStringLiteral("Direct"));
        QCOMPARE(ogg->recordingMode, std::optional<QString>(QStringLiteral("dictation")));
        QCOMPARE(FieldEncryptor::decrypt(ogg->audioFileType), std::optional<QString>(QStringLiteral("ogg")));
        QVERIFY(ogg->audioFileType != std::optional<QString>(QStringLiteral("ogg")));
        QCOMPARE(ogg->audioFileSize, std::optional<qint64>(QFileInfo(m_recordings + "/newest.OGG").size()));
        QCOMPARE(ogg->createdAt, QFileInfo(m_recordings + "/newest.OGG").lastModified().toUTC());
        QVERIFY(std::abs(*ogg->duration - 6.0) < 0.1);
        const auto& wav = records.value(names[1]);
        QCOMPARE(wav->duration, std::optional<double>(6.0));
        QCOMPARE(FieldEncryptor::decrypt(wav->audioFileType), std::optional<QString>(QStringLiteral("wav")));

        // The five oldest wait for a later pass.
        runPass();
        QCOMPARE(recordsByFile().size(), 25);
    }

    void sortsShortAndUnreadableFiles() {
        writeWav(QStringLiteral("short-six-days.wav"), 4.9, 6 * day);
        writeWav(QStringLiteral("short-eight-days.wav"), 4.9, 8 * day);
        writeWav(QStringLiteral("five-seconds.wav"), 5.0, 8 * day);
        writeRecording(QStringLiteral("empty.ogg"), QByteArray(), 8 * day);
        writeRecording(QStringLiteral("garbage.ogg"), QByteArray(500, 'g'), 8 * day);
        writeRecording(QStringLiteral("notes.txt"), QByteArray(500, 't'), 8 * day);
        const auto log = runLoggedPass();
        QVERIFY(exists(QStringLiteral("short-six-days.wav")));
        QVERIFY(!exists(QStringLiteral("short-eight-days.wav")));
        QVERIFY(exists(QStringLiteral("empty.ogg")));
        QVERIFY(exists(QStringLiteral("garbage.ogg")));
        QCOMPARE(recordsByFile().keys(), QStringList{QStringLiteral("five-seconds.wav")});
        QVERIFY(log->contains(
            QStringLiteral("Orphan safety net: deleted 1 sub-5s blip files (misfire/no-speech leftovers)")));
        QVERIFY(log->contains(
            QStringLiteral("Orphan safety net: 1 files with unreadable duration left untouched")));
        QVERIFY(log->contains(QStringLiteral(
            "Orphan safety net: 1 sub-threshold files younger than the deletion age left untouched")));
        QVERIFY(log->contains(QStringLiteral("Orphan safety net: recovered 1 orphaned recordings (1 "
                                             "adoptable, scanned 5 files, 0 referenced)")));
    }

    void keepsNamedAndProtectedFiles() {
        const QString named = writeWav(QStringLiteral("named.wav"), 6.0, hour);
        saveRecord(QDateTime::currentDateTimeUtc(), FieldEncryptor::encrypt(named));
        writeWav(QStringLiteral("protected.wav"), 6.0, 2 * hour);
        saveRecord(QDateTime::currentDateTimeUtc().addSecs(-2 * hour + 300));
        runPass();
        QCOMPARE(recordCount(), qint64(2));
    }

    void anUndecryptableNameStopsThePass() {
        writeWav(QStringLiteral("adoptable.wav"), 6.0, hour);
        writeWav(QStringLiteral("blip.wav"), 1.0, 8 * day);
        saveRecord(QDateTime::currentDateTimeUtc().addSecs(-day), QStringLiteral("enc1:broken"));
        const auto log = runLoggedPass();
        QVERIFY(
            log->contains(QStringLiteral("Orphan safety net: 1 unreadable audio references; skipping run")));
        QVERIFY(exists(QStringLiteral("blip.wav")));
        QCOMPARE(recordCount(), qint64(1));
    }

    void aFailedSaveRollsBack() {
        writeWav(QStringLiteral("adoptable.wav"), 6.0, hour);
        QVERIFY(StoreTestSupport::execute(
            m_storePath, {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON ZTRANSCRIPTIONRECORD "
                                         "BEGIN SELECT RAISE(ABORT, 'disk gone'); END")}));
        const auto log = runLoggedPass();
        QCOMPARE(log->countContaining(QStringLiteral("Orphan safety net: save failed, rolled back: ")), 1);
        QCOMPARE(recordCount(), qint64(0));
        QVERIFY(StoreTestSupport::execute(m_storePath, {QStringLiteral("DROP TRIGGER refuse")}));
        runPass();
        QCOMPARE(recordsByFile().keys(), QStringList{QStringLiteral("adoptable.wav")});
    }

    void waitsForTheOneTimeRecovery() {
        AppConfig::sharedDefaults()->removeObject(HistoryAudioRecoveryService::completionKey);
        writeWav(QStringLiteral("adoptable.wav"), 6.0, hour);
        const auto log = runLoggedPass();
        QVERIFY(log->contains(QStringLiteral(
            "Orphan safety net: waiting for one-shot audio recovery to complete, skipping this run")));
        QCOMPARE(recordCount(), qint64(0));
    }

    void anotherProcessHoldingTheLockMakesThePassSkip() {
        writeWav(QStringLiteral("adoptable.wav"), 6.0, hour);
        const QString lockPath = m_recordings + QLatin1Char('/') + SafetyNet::lockFileName;
        QProcess holder;
        holder.start(QStringLiteral(ORVO_STORE_TEST_CHILD), {QStringLiteral("hold-lock"), lockPath});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
        const auto log = runLoggedPass();
        QVERIFY(log->contains(
            QStringLiteral("Orphan safety net: another process holds the lock, skipping this run")));
        QCOMPARE(recordCount(), qint64(0));
        // Killed mid-pass: its lock file stays, and never blocks.
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        QVERIFY(QFileInfo::exists(lockPath));
        runPass();
        QCOMPARE(recordCount(), qint64(1));
        QVERIFY(QFileInfo::exists(lockPath));
        QCOMPARE(StoreTestSupport::modeOf(lockPath), 0600u);
    }

    void theInstalledMaintenanceRunsThePassOnTheThreadPool() {
        writeWav(QStringLiteral("adoptable.wav"), 6.0, hour);
        HistoryMaintenanceService maintenance;
        bool finished = false;
        QCoro::connect(
            maintenance.runOrphanAudioSafetyNet(m_container, m_recordings, QDateTime::currentDateTimeUtc()),
            this, [&] { finished = true; });
        QTRY_VERIFY(finished);
        QCOMPARE(recordsByFile().keys(), QStringList{QStringLiteral("adoptable.wav")});
    }
};

ORVO_TEST_MAIN(tst_OrphanAudioSafetyNet)
#include "tst_OrphanAudioSafetyNet.moc"
