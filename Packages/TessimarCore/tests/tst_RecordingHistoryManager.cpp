#include <CommonKit/BundleInfo.h>
#include <CommonKit/FileLock.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/Await.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <sys/stat.h>

using namespace TessimarCore;

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 16 kHz mono 16-bit WAV of `milliseconds` of silence.
QByteArray wave(int milliseconds) {
    const quint32 data = static_cast<quint32>(milliseconds) * 32;
    QByteArray bytes("RIFF");
    auto le32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char(v >> (8 * i)));
    };
    auto le16 = [&](quint16 v) { bytes.append(char(v)).append(char(v >> 8)); };
    le32(data + 36);
    bytes += "WAVEfmt ";
    le32(16);
    le16(1);
    le16(1);
    le32(16000);
    le32(32000);
    le16(2);
    le16(16);
    bytes += "data";
    le32(data);
    bytes += QByteArray(qsizetype(data), '\0');
    return bytes;
}

struct Folders {
    QString modern;
    QString legacy;
};

Folders freshFolders(const QString& name) {
    const QString root = TestSupport::scratchPath(name);
    return {root + QStringLiteral("/modern/RecordingHistory"),
            root + QStringLiteral("/legacy/RecordingHistory")};
}

struct MemoryFlag {
    std::shared_ptr<bool> value = std::make_shared<bool>(false);
    RecordingHistoryManager::MigrationFlag flag() const {
        auto v = value;
        return {[v] { return *v; }, [v] { *v = true; }};
    }
};

} // namespace

class tst_RecordingHistoryManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void baseIdentifierDropsHelperSuffixes_data() {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("base");
        QTest::newRow("main program") << "org.orvo.app"
                                      << "org.orvo.app";
        QTest::newRow("anywhere in the name") << "org.orvo.keyboard-app"
                                              << "org.orvo-app";
        QTest::newRow("helper") << "org.orvo.app.menubar"
                                << "org.orvo.app";
        QTest::newRow("keyboard in the middle") << "org.orvo.keyboard.app"
                                                << "org.orvo.app";
        QTest::newRow("case sensitive") << "org.orvo.app.MenuBar"
                                        << "org.orvo.app.MenuBar";
    }

    void baseIdentifierDropsHelperSuffixes() {
        QFETCH(QString, bundle);
        QFETCH(QString, base);
        QCOMPARE(RecordingHistoryManager::baseIdentifier(bundle), base);
    }

    void bothProgramsResolveOneFolder() {
        CommonKit::BundleInfo info;
        info.identifier = QStringLiteral("org.orvo.app.menubar");
        CommonKit::BundleInfo::setMain(info);
        const auto helper = RecordingHistoryManager::modernRecordingDirectory();
        info.identifier = QStringLiteral("org.orvo.app");
        CommonKit::BundleInfo::setMain(info);
        QCOMPARE(RecordingHistoryManager::modernRecordingDirectory(), helper);
        QVERIFY(helper->endsWith(QStringLiteral("/org.orvo.app/RecordingHistory")));
        QVERIFY(RecordingHistoryManager::legacyRecordingDirectory()->endsWith(
            QStringLiteral("/OrvoKeyboard/RecordingHistory")));
    }

    void filenamesCarryDateAndEightHexDigits() {
        const QString name = RecordingHistoryManager::makeAudioFilename(QStringLiteral("ogg"));
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_[0-9A-F]{8}\\.ogg$"))
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        QVERIFY(name != RecordingHistoryManager::makeAudioFilename(QStringLiteral("ogg")));
    }

    void resolvesDurations_data() {
        QTest::addColumn<qint64>("provided");
        QTest::addColumn<std::optional<qint64>>("measured");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<qint64>("resolved");
        QTest::newRow("ogg keeps its own")
            << qint64(4200) << std::optional<qint64>() << "ogg" << qint64(4200);
        QTest::newRow("wav takes the measurement")
            << qint64(4200) << std::optional<qint64>(4180) << "wav" << qint64(4180);
        QTest::newRow("ogg without duration")
            << qint64(0) << std::optional<qint64>(3010) << "ogg" << qint64(3010);
        QTest::newRow("negative, nothing measured")
            << qint64(-5) << std::optional<qint64>() << "wav" << qint64(0);
        QTest::newRow("capped") << qint64(700000) << std::optional<qint64>() << " OGG " << qint64(599000);
        QTest::newRow("zero measurement ignored")
            << qint64(4200) << std::optional<qint64>(0) << "wav" << qint64(4200);
    }

    void resolvesDurations() {
        QFETCH(qint64, provided);
        QFETCH(std::optional<qint64>, measured);
        QFETCH(QString, extension);
        QFETCH(qint64, resolved);
        QCOMPARE(RecordingHistoryManager::resolvedDurationMS(provided, measured, extension), resolved);
    }

    void readsDurationsOfWhatWeWrite_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");
        const QByteArray second(32000, '\x10');
        const QByteArray m4a = AudioRecorder::encodePCMToM4A(second);
        QTest::newRow("a WAV of 1.3 s") << "a.wav" << wave(1300) << qint64(1300) << qint64(1300);
        QTest::newRow("an M4A of 1 s") << "a.m4a" << m4a << qint64(1000) << qint64(1000);
        QTest::newRow("an Ogg of 1 s")
            << "a.ogg" << AudioRecorder::encodePCMToOGG(second) << qint64(981) << qint64(1000);
        // No duration: -1.
        QTest::newRow("a WAV without data") << "empty.wav" << wave(0) << qint64(-1) << qint64(-1);
        QTest::newRow("other bytes") << "junk.wav" << QByteArray("not audio at all") << qint64(-1)
                                     << qint64(-1);
        QTest::newRow("an M4A cut short")
            << "cut.m4a" << m4a.left(m4a.size() / 2) << qint64(-1) << qint64(-1);
        QTest::newRow("an M4A file type box alone") << "box.m4a" << m4a.left(32) << qint64(-1) << qint64(-1);
        QTest::newRow("no file") << "missing.wav" << QByteArray() << qint64(-1) << qint64(-1);
    }
    void readsDurationsOfWhatWeWrite() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        const QString path = TestSupport::scratchPath(QStringLiteral("durations")) + QLatin1Char('/') + name;
        if (!bytes.isEmpty())
            writeFile(path, bytes);
        const std::optional<qint64> duration = RecordingHistoryManager::readAudioDurationMS(path);
        if (lowest < 0) {
            QCOMPARE(duration, std::nullopt);
            return;
        }
        QVERIFY(duration);
        QVERIFY2(*duration >= lowest && *duration <= highest, qPrintable(QString::number(*duration)));
    }

    // The writer measures every file but an Ogg one that came with a positive duration.
    void backgroundSaveMeasuresByTheRule_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<qint64>("provided");
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");
        QTest::newRow("an M4A with a duration is measured")
            << "m4a" << qint64(3000) << qint64(1000) << qint64(1000);
        QTest::newRow("an M4A without one is measured") << "m4a" << qint64(0) << qint64(1000) << qint64(1000);
        QTest::newRow("an Ogg with a duration keeps it")
            << "ogg" << qint64(3000) << qint64(3000) << qint64(3000);
        QTest::newRow("an Ogg without one is measured") << "ogg" << qint64(0) << qint64(981) << qint64(1000);
    }
    void backgroundSaveMeasuresByTheRule() {
        QFETCH(QString, extension);
        QFETCH(qint64, provided);
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        const QByteArray second(32000, '\x10');
        const QByteArray bytes = extension == QLatin1String("m4a") ? AudioRecorder::encodePCMToM4A(second)
                                                                   : AudioRecorder::encodePCMToOGG(second);
        const Folders folders = freshFolders(QStringLiteral("measured-") + QTest::currentDataTag());
        RecordingHistoryManager manager({folders.modern}, RecordingFileWriter::Operations::live(), {},
                                        folders.legacy);
        const auto saved = TestSupport::await(manager.saveAudioFileInBackground(bytes, provided, extension));
        QVERIFY(saved);
        QVERIFY2(saved->durationMS >= lowest && saved->durationMS <= highest,
                 qPrintable(QString::number(saved->durationMS)));
        QCOMPARE(saved->fileSize, qint64(bytes.size()));
    }

    // A header may claim any byte rate; a duration that rounds to no millisecond is no duration.
    void durationsUnderHalfAMillisecondAreUnreadable_data() {
        QTest::addColumn<quint32>("byteRate");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("32 kB/s") << quint32(32000) << std::optional<qint64>(1);
        QTest::newRow("64 kB/s") << quint32(64000) << std::optional<qint64>(1);
        QTest::newRow("65 kB/s") << quint32(65000) << std::optional<qint64>();
        QTest::newRow("largest") << quint32(0xffffffff) << std::optional<qint64>();
    }
    void durationsUnderHalfAMillisecondAreUnreadable() {
        QFETCH(quint32, byteRate);
        QFETCH(std::optional<qint64>, expected);
        QByteArray bytes = wave(1);
        for (int i = 0; i < 4; ++i)
            bytes[28 + i] = char(byteRate >> (8 * i));
        QCOMPARE(RecordingHistoryManager::audioDurationMS(bytes), expected);
    }

    void backgroundSaveWritesAPrivateFile() {
        const Folders folders = freshFolders(QStringLiteral("background"));
        RecordingHistoryManager manager({folders.modern}, RecordingFileWriter::Operations::live(), {},
                                        folders.legacy);
        std::vector<RecordingStopDiagnostics::Event> events;
        RecordingStopDiagnostics::setOnEvent([&](const auto& event) { events.push_back(event); });
        const auto saved =
            TestSupport::await(manager.saveAudioFileInBackground(wave(500), 0, QStringLiteral("wav")));
        RecordingStopDiagnostics::setOnEvent({});
        QVERIFY(saved);
        QCOMPARE(saved->durationMS, qint64(500));
        QCOMPARE(modeOf(folders.modern), mode_t(0700));
        QCOMPARE(modeOf(folders.modern + QLatin1Char('/') + saved->filename), mode_t(0600));
        QCOMPARE(manager.getAudioData(saved->filename), std::optional<QByteArray>(wave(500)));
        QCOMPARE(events.size(), std::size_t(2));
        QCOMPARE(events[0].phase, RecordingStopDiagnostics::Phase::historyPersistence);
        QVERIFY(!events[0].elapsedMilliseconds && events[1].elapsedMilliseconds);
    }

    void backgroundSaveWithoutCandidatesFails() {
        RecordingHistoryManager manager({}, RecordingFileWriter::Operations::live(), {}, std::nullopt);
        QVERIFY(!manager.isEnabled());
        QVERIFY(!TestSupport::await(manager.saveAudioFileInBackground("x", 100, QStringLiteral("ogg"))));
        QVERIFY(!TestSupport::await(manager.preparedHistoryDirectory()));
        QVERIFY(!manager.getAudioData(QStringLiteral("a.ogg")));
    }

    void synchronousSaveCorrectsAndCapsDurations_data() {
        QTest::addColumn<qint64>("provided");
        QTest::addColumn<int>("actualMilliseconds");
        QTest::addColumn<qint64>("resolved");
        QTest::newRow("corrected") << qint64(10000) << 7000 << qint64(7000);
        QTest::newRow("close enough, still measured") << qint64(8000) << 7000 << qint64(7000);
    }

    void synchronousSaveCorrectsAndCapsDurations() {
        QFETCH(qint64, provided);
        QFETCH(int, actualMilliseconds);
        QFETCH(qint64, resolved);
        const Folders folders = freshFolders(QStringLiteral("sync"));
        QDir().mkpath(folders.modern);
        RecordingHistoryManager manager({folders.modern}, RecordingFileWriter::Operations::live(), {},
                                        folders.legacy);
        const auto saved = manager.saveAudioFile(wave(actualMilliseconds), provided, QStringLiteral("wav"));
        QVERIFY(saved);
        QCOMPARE(saved->durationMS, resolved);
        QCOMPARE(saved->fileSize, qint64(wave(actualMilliseconds).size()));
    }

    void synchronousSaveDoesNotCreateTheFolder() {
        const Folders folders = freshFolders(QStringLiteral("sync-missing"));
        RecordingHistoryManager manager({folders.modern}, RecordingFileWriter::Operations::live(), {},
                                        folders.legacy);
        QVERIFY(!manager.saveAudioFile(wave(100), 100, QStringLiteral("wav")));
        QVERIFY(!QFileInfo::exists(folders.modern));
    }

    void readsFallBackToTheLegacyFolder() {
        const Folders folders = freshFolders(QStringLiteral("reads"));
        writeFile(folders.legacy + QStringLiteral("/old.ogg"), "legacy");
        writeFile(folders.modern + QStringLiteral("/new.ogg"), "modern");
        RecordingHistoryManager manager({folders.modern}, RecordingFileWriter::Operations::live(), {},
                                        folders.legacy);
        QCOMPARE(manager.getAudioData(QStringLiteral("new.ogg")), std::optional<QByteArray>("modern"));
        QCOMPARE(manager.getAudioData(QStringLiteral("old.ogg")), std::optional<QByteArray>("legacy"));
        QCOMPARE(manager.audioFileURL(QStringLiteral("old.ogg")),
                 std::optional<QString>(folders.legacy + QStringLiteral("/old.ogg")));
        QVERIFY(!manager.getAudioData(QStringLiteral("none.ogg")));
        QVERIFY(!manager.audioFileURL(QStringLiteral("none.ogg")));
    }

    void deleteRemovesEveryCopy() {
        const Folders folders = freshFolders(QStringLiteral("delete"));
        writeFile(folders.legacy + QStringLiteral("/both.ogg"), "legacy");
        writeFile(folders.modern + QStringLiteral("/both.ogg"), "modern");
        RecordingHistoryManager manager({folders.modern}, RecordingFileWriter::Operations::live(), {},
                                        folders.legacy);
        QVERIFY(manager.deleteAudioFile(QStringLiteral("both.ogg")));
        QVERIFY(!QFileInfo::exists(folders.modern + QStringLiteral("/both.ogg")));
        QVERIFY(!QFileInfo::exists(folders.legacy + QStringLiteral("/both.ogg")));
        QVERIFY(!manager.getAudioData(QStringLiteral("both.ogg")));
        QVERIFY(manager.deleteAudioFile(QStringLiteral("never-there.ogg")));
    }

    // The other program holds the recordings lock while it copies a legacy recording: a delete here waits
    // for the copy and then removes both files, so the recording does not come back.
    void deleteWaitsForTheOtherProgramsCopy() {
        const Folders folders = freshFolders(QStringLiteral("delete-during-copy"));
        writeFile(folders.legacy + QStringLiteral("/gone.ogg"), "legacy");
        QDir().mkpath(folders.modern);
        const QString lockPath = folders.modern + QStringLiteral("/.recordings.lock");
        auto otherProgram = CommonKit::FileLock::acquire(lockPath);
        RecordingHistoryManager manager({folders.modern}, RecordingFileWriter::Operations::live(), {},
                                        folders.legacy);
        QFuture<bool> deleted =
            QtConcurrent::run([&manager] { return manager.deleteAudioFile(QStringLiteral("gone.ogg")); });
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(lockPath) == 1; }, 30000));
        QVERIFY(QFile::copy(folders.legacy + QStringLiteral("/gone.ogg"),
                            folders.modern + QStringLiteral("/gone.ogg")));
        otherProgram->release();
        deleted.waitForFinished();
        QVERIFY(deleted.result());
        QVERIFY(!QFileInfo::exists(folders.modern + QStringLiteral("/gone.ogg")));
        QVERIFY(!QFileInfo::exists(folders.legacy + QStringLiteral("/gone.ogg")));
    }

    // The other program deletes a recording while this one's legacy copy waits for the lock: the copy then
    // finds nothing to copy.
    void copyWaitsForTheOtherProgramsDelete() {
        const Folders folders = freshFolders(QStringLiteral("copy-during-delete"));
        writeFile(folders.legacy + QStringLiteral("/gone.ogg"), "legacy");
        QDir().mkpath(folders.modern);
        const QString lockPath = folders.modern + QStringLiteral("/.recordings.lock");
        auto otherProgram = CommonKit::FileLock::acquire(lockPath);
        MemoryFlag flag;
        QFuture<bool> copied = QtConcurrent::run([&] {
            return RecordingHistoryManager::migrateLegacyRecordings(folders.legacy, folders.modern,
                                                                    flag.flag());
        });
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(lockPath) == 1; }, 30000));
        QVERIFY(QFile::remove(folders.legacy + QStringLiteral("/gone.ogg")));
        otherProgram->release();
        copied.waitForFinished();
        QVERIFY(copied.result());
        QVERIFY(!QFileInfo::exists(folders.modern + QStringLiteral("/gone.ogg")));
    }

    void namesThatLeaveTheFolderAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../outside.ogg";
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("dot-dot") << "..";
        QTest::newRow("empty") << "";
    }

    void namesThatLeaveTheFolderAreRefused() {
        QFETCH(QString, name);
        const Folders folders = freshFolders(QStringLiteral("traversal"));
        QDir().mkpath(folders.modern);
        writeFile(folders.modern + QStringLiteral("/../outside.ogg"), "keep me");
        RecordingHistoryManager manager({folders.modern}, RecordingFileWriter::Operations::live(), {},
                                        folders.legacy);
        QVERIFY(!manager.getAudioData(name));
        QVERIFY(!manager.audioFileURL(name));
        QVERIFY(!manager.deleteAudioFile(name));
        QVERIFY(QFileInfo::exists(folders.modern + QStringLiteral("/../outside.ogg")));
        QVERIFY(!TestSupport::await(
            manager.saveAudioFileInBackground("x", 100, QStringLiteral("ogg/../../escaped"))));
    }

    void migrationCopiesOnce_data() {
        QTest::addColumn<QStringList>("legacyFiles");
        QTest::addColumn<QStringList>("copied");
        QTest::addColumn<bool>("flagSet");
        QTest::newRow("no legacy folder") << QStringList() << QStringList() << false;
        QTest::newRow("only a text file") << QStringList{"notes.txt"} << QStringList() << true;
        QTest::newRow("recordings") << QStringList{"a.ogg", "b.wav", "c.m4a", "d.OGG"}
                                    << QStringList{"a.ogg", "b.wav", "c.m4a"} << true;
    }

    void migrationCopiesOnce() {
        QFETCH(QStringList, legacyFiles);
        QFETCH(QStringList, copied);
        QFETCH(bool, flagSet);
        const Folders folders = freshFolders(QStringLiteral("migration-%1").arg(QTest::currentDataTag()));
        for (const QString& name : legacyFiles)
            writeFile(folders.legacy + QLatin1Char('/') + name, name.toUtf8());
        QDir().mkpath(folders.modern);
        MemoryFlag flag;
        QVERIFY(
            RecordingHistoryManager::migrateLegacyRecordings(folders.legacy, folders.modern, flag.flag()));
        QCOMPARE(*flag.value, flagSet);
        QCOMPARE(QDir(folders.modern).entryList(QDir::Files, QDir::Name), copied);
        for (const QString& name : copied) {
            QCOMPARE(modeOf(folders.modern + QLatin1Char('/') + name), mode_t(0600));
            QVERIFY(QFileInfo::exists(folders.legacy + QLatin1Char('/') + name)); // a copy, not a move
        }
    }

    void migrationKeepsExistingDestinations() {
        const Folders folders = freshFolders(QStringLiteral("migration-existing"));
        writeFile(folders.legacy + QStringLiteral("/a.ogg"), "legacy");
        writeFile(folders.modern + QStringLiteral("/a.ogg"), "modern");
        MemoryFlag flag;
        QVERIFY(
            RecordingHistoryManager::migrateLegacyRecordings(folders.legacy, folders.modern, flag.flag()));
        QCOMPARE(readFile(folders.modern + QStringLiteral("/a.ogg")), QByteArray("modern"));
        // Once done, the flag alone answers.
        writeFile(folders.legacy + QStringLiteral("/b.ogg"), "late");
        QVERIFY(
            RecordingHistoryManager::migrateLegacyRecordings(folders.legacy, folders.modern, flag.flag()));
        QVERIFY(!QFileInfo::exists(folders.modern + QStringLiteral("/b.ogg")));
    }

    void migrationFailureLeavesTheFlagUnset() {
        const Folders folders = freshFolders(QStringLiteral("migration-failure"));
        writeFile(folders.legacy + QStringLiteral("/a.ogg"), "legacy");
        MemoryFlag flag;
        QVERIFY(!RecordingHistoryManager::migrateLegacyRecordings(
            folders.legacy, folders.modern + QStringLiteral("/not-created"), flag.flag()));
        QVERIFY(!*flag.value);
    }

    void preparedFolderWaitsForTheMigration() {
        const Folders folders = freshFolders(QStringLiteral("prepared"));
        auto runs = std::make_shared<std::atomic<int>>(0);
        RecordingHistoryManager manager(
            {folders.modern}, RecordingFileWriter::Operations::live(),
            [runs](const QString&) { return runs->fetch_add(1) > 0; }, folders.legacy);
        QVERIFY(!TestSupport::await(manager.preparedHistoryDirectory())); // first run fails
        QCOMPARE(TestSupport::await(manager.preparedHistoryDirectory()),
                 std::optional<QString>(folders.modern));
        QCOMPARE(TestSupport::await(manager.preparedHistoryDirectory()),
                 std::optional<QString>(folders.modern));
        QCOMPARE(runs->load(), 2);
        QCOMPARE(manager.historyDirectory(), std::optional<QString>(folders.modern));
    }

    void loadsTheLegacyIndex() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("index"));
        RecordingHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.filename = QStringLiteral("a.ogg");
        entry.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        entry.durationMS = 1200;
        entry.fileSize = 4000;
        entry.outputMode = QStringLiteral("Direct");
        writeFile(folder + QStringLiteral("/history.json"),
                  QJsonDocument(QJsonArray{entry.toJson()}).toJson());
        const auto entries = RecordingHistoryManager::loadLegacyEntries(folder);
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries[0], entry);
        QVERIFY(!entry.toJson().contains(QStringLiteral("transcription")));
        QCOMPARE(entry.toJson().value(QStringLiteral("createdAt")).toDouble(), 1700000000.0 - 978307200.0);

        QJsonObject farFuture = entry.toJson();
        farFuture.insert(QStringLiteral("createdAt"), 1e300); // a count no date has
        writeFile(folder + QStringLiteral("/history.json"), QJsonDocument(QJsonArray{farFuture}).toJson());
        QVERIFY(RecordingHistoryManager::loadLegacyEntries(folder).empty());

        writeFile(folder + QStringLiteral("/history.json"), "[{\"id\": 5}]");
        QVERIFY(RecordingHistoryManager::loadLegacyEntries(folder).empty());
        QVERIFY(RecordingHistoryManager::loadLegacyEntries(folder + QStringLiteral("/none")).empty());
    }
};

ORVO_TEST_MAIN(tst_RecordingHistoryManager)
#include "tst_RecordingHistoryManager.moc"
