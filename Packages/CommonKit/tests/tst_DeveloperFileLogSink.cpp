#include <CommonKit/DeveloperFileLogSink.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace CommonKit;

namespace {

const DeveloperFileLogSink::Limits facadeLimits{5'242'880, 262'144, 4'096};

DeveloperFileLogContext context() {
    return {QStringLiteral("tester"), QStringLiteral("2.0"), QStringLiteral("77"),
            QUuid(QStringLiteral("{12345678-1234-1234-1234-123456789abc}"))};
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

DeveloperFileLogEntry entry(quint64 sequence, const QString& message) {
    return {QStringLiteral("2025-01-31T12:34:56.789Z"), sequence, message};
}

} // namespace

class tst_DeveloperFileLogSink : public QObject {
    Q_OBJECT

    int folderCounter = 0;
    QString freshFolder() {
        return TestSupport::scratchPath(QStringLiteral("sink")) + QStringLiteral("/f%1").arg(++folderCounter);
    }

private Q_SLOTS:
    void refusesBadLimitsAndNames_data() {
        QTest::addColumn<quint64>("maxFile");
        QTest::addColumn<qint64>("maxPending");
        QTest::addColumn<qint64>("maxEntry");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("file limit 0") << quint64(0) << qint64(10) << qint64(10) << "app.log";
        QTest::newRow("pending 0") << quint64(10) << qint64(0) << qint64(10) << "app.log";
        QTest::newRow("pending negative") << quint64(10) << qint64(-1) << qint64(10) << "app.log";
        QTest::newRow("entry 0") << quint64(10) << qint64(10) << qint64(0) << "app.log";
        QTest::newRow("empty name") << quint64(10) << qint64(10) << qint64(10) << "";
        QTest::newRow("name with slash") << quint64(10) << qint64(10) << qint64(10) << "a/app.log";
    }

    void refusesBadLimitsAndNames() {
        QFETCH(quint64, maxFile);
        QFETCH(qint64, maxPending);
        QFETCH(qint64, maxEntry);
        QFETCH(QString, fileName);
        const QString folder = freshFolder();
        QVERIFY(!DeveloperFileLogSink::create(folder, fileName, context(), {maxFile, maxPending, maxEntry}));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void writesHeaderAndEntriesPrivately() {
        const QString folder = freshFolder();
        auto sink = DeveloperFileLogSink::create(folder, QStringLiteral("app.log"), context(), facadeLimits);
        QVERIFY(sink);
        sink->append(entry(1, QStringLiteral("hello")));
        sink->flush();
        const QByteArray contents = readAll(sink->fileURL());
        QVERIFY(contents.startsWith("\n========== Log Session Started ==========\nstartedAt="));
        QVERIFY(contents.contains(" version=2.0 build=77 role=tester pid="));
        QVERIFY(contents.contains(" processSessionId=12345678-1234-1234-1234-123456789ABC\n\n"));
        QVERIFY(contents.endsWith("\n\n[2025-01-31T12:34:56.789Z] [seq=1] hello\n"));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(sink->fileURL()), mode_t(0600));
        char value[16] = {};
        const ssize_t size = ::getxattr(QFile::encodeName(sink->fileURL()).constData(),
                                        "user.xdg.robots.backup", value, sizeof(value));
        if (size >= 0)
            QCOMPARE(QByteArray(value, int(size)), QByteArray("false"));
        else
            QCOMPARE(errno, ENOTSUP);
    }

    void oldFileName_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("oldName");
        QTest::newRow("with extension") << "app.log"
                                        << "app.old.log";
        QTest::newRow("without extension") << "applog"
                                           << "applog.old.log";
        QTest::newRow("two dots") << "helper.app.log"
                                  << "helper.app.old.log";
    }

    void oldFileName() {
        QFETCH(QString, fileName);
        QFETCH(QString, oldName);
        auto sink = DeveloperFileLogSink::create(freshFolder(), fileName, context(), facadeLimits);
        QVERIFY(sink);
        QCOMPARE(QFileInfo(sink->oldFileURL()).fileName(), oldName);
    }

    void existingFileIsContinuedOrRotated() {
        const QString folder = freshFolder();
        QDir().mkpath(folder);
        QFile small(folder + QStringLiteral("/app.log"));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("earlier run\n");
        small.close();
        {
            auto sink =
                DeveloperFileLogSink::create(folder, QStringLiteral("app.log"), context(), {200, 1000, 100});
            QVERIFY(sink);
            QVERIFY(readAll(sink->fileURL()).startsWith("earlier run\n\n=========="));
        }
        // The file is now at least 200 bytes: the next opening moves it to the old name.
        QFile grow(folder + QStringLiteral("/app.log"));
        QVERIFY(grow.open(QIODevice::Append));
        grow.write(QByteArray(300, 'z'));
        grow.close();
        auto sink =
            DeveloperFileLogSink::create(folder, QStringLiteral("app.log"), context(), {200, 1000, 100});
        QVERIFY(sink);
        QVERIFY(readAll(sink->fileURL()).startsWith("\n=========="));
        QVERIFY(readAll(sink->oldFileURL()).startsWith("earlier run\n"));
        QCOMPARE(modeOf(sink->oldFileURL()), mode_t(0600));
    }

    void renderCutsAtCharacterBoundaries_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<QString>("keptBody");
        // The prefix "[T] [seq=1] " is 12 bytes and the line feed 1, so the body budget is maximum - 13.
        QTest::newRow("fits") << "abc" << qint64(16) << "abc";
        QTest::newRow("cut ascii") << "abcdef" << qint64(16) << "abc";
        QTest::newRow("two-byte characters")
            << QString::fromUtf8("ééé") << qint64(18) << QString::fromUtf8("éé");
        QTest::newRow("never split a character")
            << QString::fromUtf8("éé") << qint64(16) << QString::fromUtf8("é");
        QTest::newRow("combined character stays whole") << QString::fromUtf8("e\u0301x") << qint64(15) << "";
        QTest::newRow("prefix alone too long") << "abc" << qint64(5) << "";
    }

    void renderCutsAtCharacterBoundaries() {
        QFETCH(QString, body);
        QFETCH(qint64, maximum);
        QFETCH(QString, keptBody);
        const QByteArray line = DeveloperFileLogSink::render({QStringLiteral("T"), 1, body}, maximum);
        QCOMPARE(line, "[T] [seq=1] " + keptBody.toUtf8() + "\n");
        if (maximum >= 13)
            QVERIFY(line.size() <= maximum);
    }

    void burstBeyondPendingLimitDropsOldest() {
        auto sink = DeveloperFileLogSink::create(freshFolder(), QStringLiteral("app.log"), context(),
                                                 facadeLimits, {}, false);
        QVERIFY(sink);
        const QString body(1000, QLatin1Char('p'));
        for (quint64 i = 1; i <= 300; ++i)
            sink->append(entry(i, body));
        sink->flush();
        const QByteArray contents = readAll(sink->fileURL());
        const qsizetype notice = contents.indexOf("[LogKit] droppedOldestEntries=");
        QVERIFY(notice > 0);
        const int dropped = contents.mid(notice + 30, contents.indexOf('\n', notice) - notice - 30).toInt();
        QVERIFY(dropped > 0);
        // The survivors follow the notice in order, starting right after the dropped ones.
        const qsizetype firstSurvivor =
            contents.indexOf("[seq=" + QByteArray::number(dropped + 1) + "]", notice);
        QVERIFY(firstSurvivor > notice);
        QVERIFY(!contents.contains("[seq=" + QByteArray::number(dropped) + "]"));
        QVERIFY(contents.contains("[seq=300]"));
    }

    void rotatesBeforeAnEntryThatWouldPassTheLimit() {
        auto sink = DeveloperFileLogSink::create(freshFolder(), QStringLiteral("app.log"), context(),
                                                 {400, 10'000, 200});
        QVERIFY(sink);
        for (quint64 i = 1; i <= 4; ++i)
            sink->append(entry(i, QString(60, QLatin1Char('a' + char(i)))));
        sink->flush();
        const QByteArray current = readAll(sink->fileURL());
        const QByteArray old = readAll(sink->oldFileURL());
        // Header (~176 bytes) plus two entries (~96 bytes each) fill a file: the third entry rotates it.
        QVERIFY(current.startsWith("\n=========="));
        QVERIFY(old.startsWith("\n=========="));
        QVERIFY(old.size() <= 400);
        QVERIFY(current.size() <= 400);
        // Every entry stands whole in one of the files.
        for (quint64 i = 1; i <= 4; ++i) {
            const QByteArray line =
                "[seq=" + QByteArray::number(i) + "] " + QByteArray(60, char('a' + i)) + "\n";
            QVERIFY2(current.contains(line) || old.contains(line), line.constData());
        }
    }

    void writeFailureStopsTheSinkButKeepsTheFile() {
        const QString folder = freshFolder();
        auto sink =
            DeveloperFileLogSink::create(folder, QStringLiteral("app.log"), context(), {300, 10'000, 200});
        QVERIFY(sink);
        // A non-empty folder where the old file belongs makes the next rotation fail.
        QVERIFY(QDir().mkpath(sink->oldFileURL() + QStringLiteral("/blocker")));
        for (quint64 i = 1; i <= 5; ++i)
            sink->append(entry(i, QString(80, QLatin1Char('x'))));
        sink->flush();
        const QByteArray afterFailure = readAll(sink->fileURL());
        QVERIFY(!afterFailure.isEmpty());
        sink->append(entry(99, QStringLiteral("after")));
        sink->flush();
        sink->close();
        QCOMPARE(readAll(sink->fileURL()), afterFailure);
    }

    void closeWritesPendingOnce() {
        auto sink = DeveloperFileLogSink::create(freshFolder(), QStringLiteral("app.log"), context(),
                                                 facadeLimits, {}, false);
        QVERIFY(sink);
        sink->append(entry(1, QStringLiteral("pending")));
        sink->close();
        sink->close();
        sink->append(entry(2, QStringLiteral("late")));
        const QByteArray contents = readAll(sink->fileURL());
        QCOMPARE(contents.count("[seq=1] pending\n"), 1);
        QVERIFY(!contents.contains("late"));
    }

    void failingMetadataRemovesTheFiles() {
        const QString folder = freshFolder();
        auto sink = DeveloperFileLogSink::create(folder, QStringLiteral("app.log"), context(), facadeLimits,
                                                 [](const QString&, const QString&) { return false; });
        QVERIFY(!sink);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/app.log")));
    }
};

ORVO_TEST_MAIN(tst_DeveloperFileLogSink)
#include "tst_DeveloperFileLogSink.moc"
