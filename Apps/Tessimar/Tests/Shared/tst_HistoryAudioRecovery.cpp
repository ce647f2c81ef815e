#include "StoreTestSupport.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Persistence/ModelSaveNotifier.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryAudioCleanupService.h>
#include <Shared/Services/HistoryAudioRecoveryService.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimeZone>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace OrvoKeyboard;
namespace Recovery = HistoryAudioRecoveryService;

namespace {

// Runs `work` on a thread of its own that meets file permissions as every user but root does: the
// thread's effective capabilities lose CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH (capabilities belong to
// a thread, so the rest of the program keeps them). For a user other than root this changes nothing.
bool runMeetingFilePermissions(const std::function<void()>& work) {
    bool restricted = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, capabilities) != 0)
            return;
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            capabilities[capability / 32].effective &= ~(1u << (capability % 32));
        if (::syscall(SYS_capset, &header, capabilities) != 0)
            return;
        restricted = true;
        work();
    });
    thread.join();
    return restricted;
}

// Whether this thread can list `folder`.
bool canList(const QString& folder) {
    DIR* const directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return false;
    ::closedir(directory);
    return true;
}

} // namespace

// The one-time recovery over a real store and recordings folder.
class tst_HistoryAudioRecovery : public QObject {
    Q_OBJECT

    QString m_folder;
    QString m_storePath;
    QString m_recordings;
    int m_counter = 0;
    std::shared_ptr<ModelContainer> m_container;
    const QDateTime m_base = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::systemTimeZone());

    // A recording named at `seconds` after the base (local time), with `size` bytes.
    QString writeRecording(qint64 seconds, qint64 size = 100,
                           const QString& tag = QStringLiteral("ABCDEF12")) {
        const QString name = m_base.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss_")) + tag +
                             QStringLiteral(".ogg");
        StoreTestSupport::writeFile(m_recordings + QLatin1Char('/') + name, QByteArray(int(size), 'o'));
        return name;
    }

    // A record created `seconds` after the base.
    QUuid saveRecord(double seconds, std::optional<qint64> size = std::nullopt,
                     std::optional<QString> status = std::nullopt,
                     std::optional<QString> storedName = std::nullopt) {
        ModelContext context(m_container);
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("words"), std::nullopt, QStringLiteral("Direct"),
            std::nullopt, std::nullopt, QStringLiteral("dictation"), std::nullopt);
        record->createdAt = m_base.toUTC().addMSecs(qint64(seconds * 1000));
        record->audioFileSize = size;
        record->status = status;
        record->audioFilename = storedName;
        context.insert(record);
        context.save();
        return record->id;
    }

    std::optional<QString> attachedName(const QUuid& id) {
        ModelContext context(m_container);
        FetchDescriptor<TranscriptionRecord> byID;
        byID.predicate = Predicate::equal(QStringLiteral("id"), id);
        return HistoryAudioCleanupService::fileNameOf(*context.fetch(byID).front());
    }

    Recovery::RecoverySummary recover(const std::function<void()>& beforeAttaching = {}) {
        ModelContext reading(m_container);
        ModelContext attachments(m_container);
        return Recovery::recoverMissingSuccessfulAudioMetadata(reading, m_recordings, attachments,
                                                               beforeAttaching);
    }

    void runOnce(const std::optional<QString>& recordings) {
        ModelContext context(m_container);
        Recovery::runOnce(context, m_storePath, recordings);
    }

private Q_SLOTS:
    void initTestCase() {
        StoreTestSupport::useTestIdentity(QStringLiteral("audiorecovery"));
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("audio-recovery"));
    }
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        AppConfig::sharedDefaults()->removeObject(Recovery::completionKey);
        m_storePath = m_folder + QStringLiteral("/store-%1/personal.sqlite").arg(++m_counter);
        QDir().mkpath(QFileInfo(m_storePath).absolutePath());
        m_container = StoreTestSupport::openPersonalStore(m_storePath);
        m_recordings = m_folder + QStringLiteral("/recordings-%1").arg(m_counter);
        QDir().mkpath(m_recordings);
    }
    void cleanup() { m_container.reset(); }

    void readsTheTimeOfRecordingNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addRow("an upper-case extension") << "2025-01-02_03-04-05_ABCDEF12.OGG" << true;
        QTest::addRow("a wav") << "2025-01-02_03-04-05_x.wav" << true;
        QTest::addRow("another extension") << "2025-01-02_03-04-05_ABCDEF12.mp3" << false;
        QTest::addRow("no identifier part") << "2025-01-02_03-04-05_.ogg" << false;
        QTest::addRow("a dot in the middle part") << "2025-01-02_03-04-05_AB.CD.ogg" << false;
        QTest::addRow("an impossible date") << "2025-13-40_03-04-05_ABCDEF12.ogg" << false;
    }
    void readsTheTimeOfRecordingNames() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        const auto time = Recovery::timestamp(name);
        QCOMPARE(time.has_value(), valid);
        if (valid)
            QCOMPARE(*time, m_base.toUTC());
    }

    void passesServeRecordsByTimeAndSize() {
        const QString tight = writeRecording(0);
        const QUuid tightRecord = saveRecord(1.5);
        // Seven seconds away and no size: windows 2 and 5 find nothing, 10 does.
        const QString late = writeRecording(1000);
        const QUuid lateRecord = saveRecord(1007);
        // A stored size equal to the file's, 60 s away.
        const QString sized = writeRecording(2000, 321);
        const QUuid sizedRecord = saveRecord(2060, 321);
        // A stored size that differs and 10 s away: no pass may serve it.
        writeRecording(3000, 500);
        const QUuid strandedRecord = saveRecord(3010, 499);

        const auto summary = recover();
        QCOMPARE(summary.targets, qint64(4));
        QCOMPARE(summary.tightTime, qint64(1));
        QCOMPARE(summary.exactSize, qint64(1));
        QCOMPARE(summary.timeOnly, qint64(1));
        QCOMPARE(summary.recovered, qint64(3));
        QCOMPARE(summary.skipped, qint64(1));
        QCOMPARE(summary.candidates, qint64(4));
        QCOMPARE(attachedName(tightRecord), std::optional<QString>(tight));
        QCOMPARE(attachedName(lateRecord), std::optional<QString>(late));
        QCOMPARE(attachedName(sizedRecord), std::optional<QString>(sized));
        QCOMPARE(attachedName(strandedRecord), std::nullopt);
    }

    void attachmentsAreSavedInBatchesOfAHundred() {
        for (int i = 0; i < 250; ++i) {
            writeRecording(i * 60, 100, QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
            saveRecord(i * 60 + 0.5);
        }
        QList<qsizetype> batches;
        QObject receiver;
        connect(&ModelSaveNotifier::shared(), &ModelSaveNotifier::didSave, &receiver,
                [&](const ModelSaveNotice& notice) {
                    batches.append(
                        notice.changesByEntity.value(QStringLiteral("TranscriptionRecord")).updated.size());
                });
        const auto summary = recover();
        QCOMPARE(summary.recovered, qint64(250));
        QCOMPARE(batches, (QList<qsizetype>{100, 100, 50}));
    }

    void aChangeBeforeTheAttachmentSkipsTheMatch_data() {
        QTest::addColumn<bool>("resizeFile");
        QTest::addRow("the file was resized") << true;
        QTest::addRow("the record was given a status") << false;
    }
    void aChangeBeforeTheAttachmentSkipsTheMatch() {
        QFETCH(bool, resizeFile);
        const QString name = writeRecording(0);
        const QUuid id = saveRecord(1);
        const auto summary = recover([&] {
            if (resizeFile) {
                StoreTestSupport::writeFile(m_recordings + QLatin1Char('/') + name, QByteArray(7, 'x'));
                return;
            }
            ModelContext context(m_container);
            FetchDescriptor<TranscriptionRecord> byID;
            byID.predicate = Predicate::equal(QStringLiteral("id"), id);
            context.fetch(byID).front()->status = QStringLiteral("error");
            context.save();
        });
        QCOMPARE(summary.recovered, qint64(0));
        QCOMPARE(attachedName(id), std::nullopt);
    }

    void anUndecryptableNameAttachesNothingButCompletes() {
        writeRecording(0);
        saveRecord(1);
        saveRecord(500, std::nullopt, QStringLiteral("error"), QStringLiteral("enc1:broken"));
        auto log = TestSupport::CapturingLog::install();
        runOnce(m_recordings);
        TestSupport::CapturingLog::uninstall();
        QVERIFY(Recovery::hasCompletedRecovery());
        QVERIFY(log->contains(QStringLiteral(
            "Audio metadata recovery complete: recovered=0, tightTime=0, exactSize=0, timeOnly=0, skipped=1, "
            "targets=1, "
            "blockers=0, referencedFiles=0, candidates=0, unreadableReferences=1, unreadableCandidates=0, "
            "missingDirectory=false")));
        QVERIFY(QFileInfo::exists(QFileInfo(m_storePath).absolutePath() + QLatin1Char('/') +
                                  Recovery::lockFileName));
    }

    void aMissingFolderLeavesTheFlagUnset() {
        saveRecord(1);
        auto log = TestSupport::CapturingLog::install();
        runOnce(m_recordings + QStringLiteral("/absent"));
        TestSupport::CapturingLog::uninstall();
        QVERIFY(!Recovery::hasCompletedRecovery());
        QVERIFY(log->contains(QStringLiteral("Audio metadata recovery skipped because the recording "
                                             "directory is unavailable; will retry later")));
        runOnce(m_recordings);
        QVERIFY(Recovery::hasCompletedRecovery());
    }

    // A recordings folder that is there but cannot be read (mode 000) fails the run: the flag stays unset
    // and nothing is attached; the next start, which can read it, gives the record its recording.
    void anUnreadableFolderFailsTheRunAndItRunsAgain() {
        const QString name = writeRecording(0);
        const QUuid id = saveRecord(1);
        QVERIFY(QFile::setPermissions(m_recordings, QFileDevice::Permissions()));
        const auto readable = qScopeGuard([this] {
            QFile::setPermissions(m_recordings,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        auto log = TestSupport::CapturingLog::install();
        bool listable = true;
        QVERIFY(runMeetingFilePermissions([&] {
            listable = canList(m_recordings);
            runOnce(m_recordings);
        }));
        TestSupport::CapturingLog::uninstall();
        QVERIFY2(!listable, "the folder of mode 000 could be listed");
        QVERIFY(!Recovery::hasCompletedRecovery());
        QCOMPARE(log->countContaining(QStringLiteral("Audio metadata recovery failed and will retry later: "
                                                     "OrvoKeyboard::RecordingFolderListingError#%1")
                                          .arg(EACCES)),
                 1);
        QVERIFY(!log->contains(QStringLiteral("Audio metadata recovery complete")));
        QCOMPARE(attachedName(id), std::nullopt);

        QVERIFY(QFile::setPermissions(m_recordings, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner));
        runOnce(m_recordings);
        QVERIFY(Recovery::hasCompletedRecovery());
        QCOMPARE(attachedName(id), std::optional(name));
    }

    void anInMemoryStoreIsSkipped() {
        const ModelSchema& schema = DatabaseMigrator::personalStoreSchema();
        auto memory = ModelContainer::open(
            schema, {ModelConfiguration{QStringLiteral("Personal"), schema, QString(), true}});
        auto log = TestSupport::CapturingLog::install();
        Recovery::scheduleRunOnce(memory, m_storePath);
        TestSupport::CapturingLog::uninstall();
        QVERIFY(log->contains(QStringLiteral("Audio metadata recovery skipped for in-memory store")));
        QVERIFY(!QFileInfo::exists(QFileInfo(m_storePath).absolutePath() + QLatin1Char('/') +
                                   Recovery::lockFileName));
    }

    void aRunWhileAnotherProcessHoldsTheLockLeavesTheFlagToIt() {
        writeRecording(0);
        const QUuid id = saveRecord(1);
        const QString lockPath =
            QFileInfo(m_storePath).absolutePath() + QLatin1Char('/') + Recovery::lockFileName;
        QProcess holder;
        holder.start(QStringLiteral(ORVO_STORE_TEST_CHILD), {QStringLiteral("hold-lock"), lockPath});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
        auto log = TestSupport::CapturingLog::install();
        runOnce(m_recordings);
        TestSupport::CapturingLog::uninstall();
        QVERIFY(
            log->contains(QStringLiteral("Audio metadata recovery skipped because lock acquisition failed")));
        QVERIFY(!Recovery::hasCompletedRecovery());
        QCOMPARE(attachedName(id), std::nullopt);
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        runOnce(m_recordings);
        QVERIFY(Recovery::hasCompletedRecovery());
        QVERIFY(attachedName(id).has_value());
    }
};

ORVO_TEST_MAIN(tst_HistoryAudioRecovery)
#include "tst_HistoryAudioRecovery.moc"
