#include <TessimarCore/Services/History/RecordingFileError.h>
#include <TessimarCore/Services/History/RecordingFileWriter.h>
#include <TestSupport/Await.h>
#include <TestSupport/SmallDisk.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

using namespace TessimarCore;

namespace {

// A file system in memory: folders that can be refused, writes that can fail, fixed probe results.
struct FakeFileSystem {
    std::mutex lock;
    QStringList refusedFolders;
    bool failWrites = false;
    std::optional<qint64> probeResult;
    QStringList prepareCalls;
    QStringList writes;
    int probes = 0;

    RecordingFileWriter::Operations operations() {
        RecordingFileWriter::Operations ops;
        ops.prepare = [this](const QString& folder) {
            const std::lock_guard guard(lock);
            prepareCalls << folder;
            if (refusedFolders.contains(folder))
                throw std::runtime_error("refused");
        };
        ops.write = [this](const QByteArray&, const QString& path) {
            const std::lock_guard guard(lock);
            if (failWrites)
                throw std::runtime_error("disk full");
            writes << path;
        };
        ops.probeDuration = [this](const QString&) {
            const std::lock_guard guard(lock);
            ++probes;
            return probeResult;
        };
        return ops;
    }
};

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

class tst_RecordingFileWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fallsBackToTheNextCandidateAndKeepsIt() {
        FakeFileSystem fs;
        fs.refusedFolders = {QStringLiteral("/a")};
        RecordingFileWriter writer({QStringLiteral("/a"), QStringLiteral("/b")}, fs.operations());
        const auto first = TestSupport::await(writer.save("x", 3000, QStringLiteral("ogg")));
        QCOMPARE(first.directory, std::optional<QString>(QStringLiteral("/b")));
        QVERIFY(first.file);
        QVERIFY(fs.writes.first().startsWith(QStringLiteral("/b/")));
        TestSupport::await(writer.save("y", 3000, QStringLiteral("ogg")));
        QCOMPARE(fs.prepareCalls, QStringList({QStringLiteral("/a"), QStringLiteral("/b")}));
    }

    void retriesEveryCandidateWhileNoneWorks() {
        FakeFileSystem fs;
        fs.refusedFolders = {QStringLiteral("/a"), QStringLiteral("/b")};
        RecordingFileWriter writer({QStringLiteral("/a"), QStringLiteral("/b")}, fs.operations());
        const auto result = TestSupport::await(writer.save("x", 3000, QStringLiteral("ogg")));
        QVERIFY(!result.directory && !result.file);
        QVERIFY(!TestSupport::await(writer.prepareDirectory()));
        QCOMPARE(fs.prepareCalls.size(), 4);
    }

    void emptyCandidateListPreparesNothing() {
        FakeFileSystem fs;
        RecordingFileWriter writer({}, fs.operations());
        QVERIFY(!TestSupport::await(writer.prepareDirectory()));
        const auto result = TestSupport::await(writer.save("x", 0, QStringLiteral("wav")));
        QVERIFY(!result.directory && !result.file);
    }

    void failedWriteKeepsTheFolderAndSkipsTheProbe() {
        FakeFileSystem fs;
        fs.failWrites = true;
        RecordingFileWriter writer({QStringLiteral("/a")}, fs.operations());
        const auto result = TestSupport::await(writer.save("x", 0, QStringLiteral("wav")));
        QCOMPARE(result.directory, std::optional<QString>(QStringLiteral("/a")));
        QVERIFY(!result.file);
        QCOMPARE(fs.probes, 0);
    }

    void probesByExtensionAndDuration_data() {
        QTest::addColumn<qint64>("provided");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("probed");
        QTest::addColumn<qint64>("resolved");
        QTest::newRow("no duration, ogg") << qint64(0) << QStringLiteral("ogg") << true << qint64(2990);
        QTest::newRow("wav with duration") << qint64(3000) << QStringLiteral("wav") << true << qint64(2990);
        QTest::newRow("ogg with duration") << qint64(3000) << QStringLiteral("ogg") << false << qint64(3000);
        QTest::newRow("OGG padded") << qint64(3000) << QStringLiteral(" OGG ") << false << qint64(3000);
    }

    void probesByExtensionAndDuration() {
        QFETCH(qint64, provided);
        QFETCH(QString, extension);
        QFETCH(bool, probed);
        QFETCH(qint64, resolved);
        FakeFileSystem fs;
        fs.probeResult = 2990;
        RecordingFileWriter writer({QStringLiteral("/a")}, fs.operations());
        const auto result = TestSupport::await(writer.save(QByteArray(100, 'x'), provided, extension));
        QVERIFY(result.file);
        QCOMPARE(fs.probes, probed ? 1 : 0);
        QCOMPARE(result.file->durationMS, resolved);
        QCOMPARE(result.file->fileSize, qint64(100));
        QVERIFY(result.file->filename.endsWith(QLatin1Char('.') + extension));
    }

    void concurrentSavesGetTheirOwnNames() {
        FakeFileSystem fs;
        RecordingFileWriter writer({QStringLiteral("/a")}, fs.operations());
        auto first = writer.save("1", 3000, QStringLiteral("ogg"));
        auto second = writer.save("2", 3000, QStringLiteral("ogg"));
        const auto a = TestSupport::await(std::move(first));
        const auto b = TestSupport::await(std::move(second));
        QVERIFY(a.file && b.file);
        QVERIFY(a.file->filename != b.file->filename);
        QCOMPARE(fs.writes.size(), 2);
    }

    void liveOperationsAreOwnerOnly() {
        const QString folder =
            TestSupport::scratchPath(QStringLiteral("live")) + QStringLiteral("/nested/Recordings");
        const auto ops = RecordingFileWriter::Operations::live();
        ops.prepare(folder);
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        const QString file = folder + QStringLiteral("/a.wav");
        QFile wide(file);
        QVERIFY(wide.open(QIODevice::WriteOnly));
        wide.write("old contents that are longer");
        wide.close();
        ::chmod(QFile::encodeName(file).constData(), 0644);
        ops.write("new", file);
        QCOMPARE(modeOf(file), mode_t(0600));
        QVERIFY(wide.open(QIODevice::ReadOnly));
        QCOMPARE(wide.readAll(), QByteArray("new"));
    }

    void aWriteTheDiskCannotTakeLeavesNoFile_data() {
        QTest::addColumn<bool>("fullBefore");
        QTest::addColumn<bool>("readOnly");
        QTest::addRow("a full disk") << true << false;
        QTest::addRow("a disk that fills during the write") << false << false;
        QTest::addRow("a read-only disk") << false << true;
    }
    // The write fails with the disk's own error, and neither an empty file nor the start of the recording
    // stays in the folder; once there is room the same name is written whole.
    void aWriteTheDiskCannotTakeLeavesNoFile() {
        QFETCH(bool, fullBefore);
        QFETCH(bool, readOnly);
        TestSupport::SmallDisk disk(TestSupport::scratchPath(QStringLiteral("small-disk")));
        QVERIFY2(disk.mount(256 * 1024), qPrintable(disk.failure()));
        const QString folder = disk.path() + QStringLiteral("/RecordingHistory");
        const auto ops = RecordingFileWriter::Operations::live();
        ops.prepare(folder);
        if (fullBefore)
            QVERIFY2(disk.fill(), qPrintable(disk.failure()));
        if (readOnly)
            QVERIFY2(disk.makeReadOnly(), qPrintable(disk.failure()));
        // Larger than the disk.
        const QByteArray recording(1024 * 1024, 'r');
        const QString file = folder + QStringLiteral("/2026-01-02_03-04-05_ABCDEF01.ogg");
        try {
            ops.write(recording, file);
            QFAIL("the recording was written");
        } catch (const RecordingFileError& error) {
            QCOMPARE(error.code(), RecordingFileError::Code::writeFailed);
            QCOMPARE(error.systemError(), readOnly ? EROFS : ENOSPC);
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        disk.makeRoom();
        QVERIFY2(disk.makeWritable(), qPrintable(disk.failure()));
        ops.write(recording.left(64 * 1024), file);
        QCOMPARE(QFileInfo(file).size(), 64 * 1024);
    }

    void livePrepareFailsOnAFileInTheWay() {
        const QString blocker = TestSupport::scratchPath(QStringLiteral("blocked")) + QStringLiteral("/file");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::exception, RecordingFileWriter::Operations::live().prepare(
                                                     blocker + QStringLiteral("/sub")));
    }
};

ORVO_TEST_MAIN(tst_RecordingFileWriter)
#include "tst_RecordingFileWriter.moc"
