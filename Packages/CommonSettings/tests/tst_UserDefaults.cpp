#include "../src/FileReplacement.h"
#include "../src/IniDocument.h"

#include <CommonSettings/AppStorageKey.h>
#include <CommonSettings/UserDefault.h>
#include <CommonSettings/UserDefaults.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace CommonSettings;

namespace {

struct Shortcut {
    int keyCode = 0;
    QJsonObject toJson() const { return {{QStringLiteral("key_code"), keyCode}}; }
    static std::optional<Shortcut> fromJson(const QJsonObject& json) {
        if (!json.value(QStringLiteral("key_code")).isDouble())
            return std::nullopt;
        return Shortcut{json.value(QStringLiteral("key_code")).toInt()};
    }
};

std::shared_ptr<UserDefaults> freshSuite() {
    return UserDefaults::suite(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Child process: writes one value into the suite file the parent names.
int writeFromAnotherProcess(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    UserDefaults defaults(QString::fromLocal8Bit(argv[2]));
    defaults.set(QStringLiteral("from child"), QStringLiteral("shared.key"));
    defaults.set(42, QStringLiteral("shared.count"));
    return 0;
}

// Child process: "--set-values <suite> <key> <text> ..." writes the texts in one set.
int setValuesFromAnotherProcess(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    UserDefaults defaults(QString::fromLocal8Bit(argv[2]));
    QVariantMap values;
    for (int i = 3; i + 1 < argc; i += 2)
        values.insert(QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i + 1]));
    defaults.set(values);
    return 0;
}

QString nineKey(int i) {
    return QStringLiteral("stats.counter%1").arg(i);
}

// Child process: "--watch-nine <suite>" reads the suite file, in one read each time, until the nine counters
// change; says "ready" once it has seen them all old. Exits 0 when it then sees all nine new, 1 when it sees
// a mixture.
int watchNineFromAnotherProcess(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    bool announced = false;
    for (;;) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        const IniDocument document = IniDocument::parse(file.readAll()).document;
        int newValues = 0;
        for (int i = 0; i < 9; ++i)
            newValues += document.value(nineKey(i)) == QVariant(QStringLiteral("new-%1").arg(i)) ? 1 : 0;
        if (newValues == 9)
            return 0;
        if (newValues != 0)
            return 1;
        if (!announced) {
            announced = true;
            fputs("ready\n", stdout);
            fflush(stdout);
        }
    }
}

bool runChild(const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    return child.waitForFinished(60'000) && child.exitStatus() == QProcess::NormalExit &&
           child.exitCode() == 0;
}

struct stat statOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

// Puts the file's modification time back, so that to a size-and-time check it looks unchanged.
bool setModificationTime(const QString& path, const struct stat& seen) {
    const timespec times[2] = {seen.st_atim, seen.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A suite file written by the QSettings-based store of earlier builds: every value type it stored.
const QByteArray earlierBuildSuite = "[General]\n"
                                     "OrvoKeyboard.StreamingASRModel=stream-c\n"
                                     "ShortcutConfiguration=@ByteArray({\\\"key_code\\\":63})\n"
                                     "atText=@@@home\n"
                                     "binary=\"@ByteArray(\\0\\x1\\x7f\\x80\\xff=;,\\\" \\\\9)\"\n"
                                     "featureOverrides=\"@@Json([{\\\"ff_a\\\":true,\\\"ff_b\\\":3}])\"\n"
                                     "hasCompletedOnboarding=@@Bool(true)\n"
                                     "lastOpenedDate=@@Date(2025-01-31T12:34:56.789Z)\n"
                                     "note=\"Grüße, \\\"quoted\\\"; a=b\\n€ 🙂 \"\n"
                                     "notificationsEnabled=@@Bool(false)\n"
                                     "selectedLanguages=\"@@Json([[\\\"en-GB\\\",\\\"de\\\"]])\"\n"
                                     "stats.totalRecordingTime=@@Double(1234.5678)\n"
                                     "stats.totalWordCount=@@Int(1234)\n"
                                     "tagLike=@@@Int(5)\n"
                                     "\n"
                                     "[group]\n"
                                     "nested=in a section\n";

} // namespace

class tst_UserDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valuesKeepTheirType_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("plain"));
        QTest::newRow("text that looks like a tag") << QVariant(QStringLiteral("@Bool(true)"));
        QTest::newRow("text with at signs") << QVariant(QStringLiteral("@@x"));
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("integer") << QVariant(qint64(-9'000'000'000));
        QTest::newRow("double") << QVariant(0.1);
        QTest::newRow("negative zero") << QVariant(-0.0);
        QTest::newRow("bytes") << QVariant(QByteArray("{\"a\":1}\0x", 9));
        QTest::newRow("date") << QVariant(QDateTime(QDate(2025, 1, 31), QTime(12, 34, 56, 789), Qt::UTC));
        QTest::newRow("list") << QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")});
    }

    void valuesKeepTheirType() {
        QFETCH(QVariant, value);
        auto defaults = freshSuite();
        defaults->set(value, QStringLiteral("key"));
        // A second store on the same file reads what the first wrote.
        UserDefaults reopened(defaults->filePath());
        const QVariant read = reopened.object(QStringLiteral("key"));
        QCOMPARE(read.typeId(), value.typeId());
        QCOMPARE(read, value);
        if (value.typeId() == QMetaType::Double)
            QCOMPARE(std::signbit(read.toDouble()), std::signbit(value.toDouble()));
    }

    void conversions() {
        auto defaults = freshSuite();
        defaults->set(QStringLiteral("yes"), QStringLiteral("text"));
        defaults->set(3.7, QStringLiteral("double"));
        defaults->set(true, QStringLiteral("bool"));
        QVERIFY(defaults->boolValue(QStringLiteral("text")));
        QCOMPARE(defaults->integer(QStringLiteral("double")), 3);
        QCOMPARE(defaults->integer(QStringLiteral("bool")), 1);
        QCOMPARE(defaults->doubleValue(QStringLiteral("missing")), 0.0);
        QVERIFY(!defaults->boolValue(QStringLiteral("missing")));
        QCOMPARE(defaults->string(QStringLiteral("bool")), std::nullopt);
        QCOMPARE(defaults->data(QStringLiteral("text")), std::nullopt);
    }

    void removingAndInvalidValues() {
        auto defaults = freshSuite();
        defaults->set(1, QStringLiteral("key"));
        defaults->set(QVariant(), QStringLiteral("key"));
        QVERIFY(!defaults->contains(QStringLiteral("key")));
    }

    void suitesAreSharedPerName() {
        auto first = UserDefaults::suite(QStringLiteral("shared-suite"));
        auto second = UserDefaults::suite(QStringLiteral("shared-suite"));
        QCOMPARE(first.get(), second.get());
        QVERIFY(!UserDefaults::suite(QStringLiteral("a/b")));
        QVERIFY(!UserDefaults::suite(QString()));
    }

    void seesWhatAnotherProcessWrote() {
        auto defaults = freshSuite();
        QCOMPARE(defaults->string(QStringLiteral("shared.key")), std::nullopt);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--write-suite"), defaults->filePath()});
        QVERIFY(child.waitForFinished(20'000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(defaults->string(QStringLiteral("shared.key")), QStringLiteral("from child"));
        QCOMPARE(defaults->integer(QStringLiteral("shared.count")), 42);
    }

    // Another process's write of equal size within one tick of the file's time (made certain by putting the
    // time back) is neither missed by synchronize() nor undone by this process's next write.
    void anotherProcessWriteOfEqualSizeIsNotLost_data() {
        QTest::addColumn<bool>("synchronizeFirst");
        QTest::newRow("synchronize, then read") << true;
        QTest::newRow("write another key") << false;
    }

    void anotherProcessWriteOfEqualSizeIsNotLost() {
        QFETCH(bool, synchronizeFirst);
        auto defaults = freshSuite();
        const QString path = defaults->filePath();
        defaults->set(QVariantMap{{QStringLiteral("k"), QStringLiteral("1111")},
                                  {QStringLiteral("other"), QStringLiteral("a")}});
        QCOMPARE(defaults->string(QStringLiteral("k")), QStringLiteral("1111"));
        const struct stat seen = statOf(path);

        QVERIFY(
            runChild({QStringLiteral("--set-values"), path, QStringLiteral("k"), QStringLiteral("2222")}));
        QCOMPARE(statOf(path).st_size, seen.st_size);
        QVERIFY(setModificationTime(path, seen));

        if (synchronizeFirst) {
            QVERIFY(defaults->synchronize());
            QCOMPARE(defaults->string(QStringLiteral("k")), QStringLiteral("2222"));
        } else {
            defaults->set(QStringLiteral("x"), QStringLiteral("c"));
            UserDefaults reader(path);
            QCOMPARE(reader.string(QStringLiteral("k")), QStringLiteral("2222"));
            QCOMPARE(reader.string(QStringLiteral("other")), QStringLiteral("a"));
            QCOMPARE(reader.string(QStringLiteral("c")), QStringLiteral("x"));
        }
    }

    void synchronizeSaysWhetherTheFileCouldBeRead_data() {
        QTest::addColumn<QString>("suite");
        QTest::addColumn<bool>("expected");
        QTest::newRow("missing") << QStringLiteral("missing") << true;
        QTest::newRow("good") << QStringLiteral("good") << true;
        QTest::newRow("a folder") << QStringLiteral("folder") << false;
        QTest::newRow("a line without key and value") << QStringLiteral("damaged") << false;
    }

    void synchronizeSaysWhetherTheFileCouldBeRead() {
        QFETCH(QString, suite);
        QFETCH(bool, expected);
        auto defaults = freshSuite();
        const QString path = defaults->filePath();
        if (suite == QLatin1String("good"))
            QVERIFY(writeFile(path, "[General]\nk=v\n"));
        else if (suite == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (suite == QLatin1String("damaged"))
            QVERIFY(writeFile(path, "[General]\nk=v\nno key here\n"));
        QCOMPARE(defaults->synchronize(), expected);
        // What could be read is there all the same.
        if (suite == QLatin1String("good") || suite == QLatin1String("damaged"))
            QCOMPARE(defaults->string(QStringLiteral("k")), QStringLiteral("v"));
    }

    // A write that cannot reach the file stays in memory, and synchronize() stores it once it can.
    void aWriteThatCannotBeStoredIsKeptAndRetried() {
        auto defaults = freshSuite();
        const QString path = defaults->filePath();
        QVERIFY(QDir().mkpath(path));
        defaults->set(QStringLiteral("kept"), QStringLiteral("k"));
        QCOMPARE(defaults->string(QStringLiteral("k")), QStringLiteral("kept"));
        QVERIFY(!defaults->synchronize());

        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(defaults->synchronize());
        UserDefaults reader(path);
        QCOMPARE(reader.string(QStringLiteral("k")), QStringLiteral("kept"));
    }

    // The suite's folder is made again by the next write when it was removed.
    void aWriteMakesTheFolderThatWent() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("suite-folder-removed"));
        const QString path = folder + QStringLiteral("/nested/suite.conf");
        UserDefaults defaults(path);
        defaults.set(QStringLiteral("first"), QStringLiteral("k"));
        QVERIFY(QDir(folder).removeRecursively());
        defaults.set(QStringLiteral("second"), QStringLiteral("k"));
        QCOMPARE(UserDefaults(path).string(QStringLiteral("k")), QStringLiteral("second"));
    }

    // A suite's file is the user's alone (it names the programs the user dictates into, and counts their
    // use): a new file is made 0600 in a new folder made 0700, whatever the umask lets others have. Made by
    // the first write, and again by a write after the folder went.
    void aNewSuiteIsTheUsersAlone_data() {
        QTest::addColumn<bool>("folderRemoved");
        QTest::newRow("the first write") << false;
        QTest::newRow("a write after the folder went") << true;
    }
    void aNewSuiteIsTheUsersAlone() {
        QFETCH(bool, folderRemoved);
        const mode_t umask = ::umask(022);
        const QString folder = TestSupport::scratchPath(QStringLiteral("suite-private-") +
                                                        QUuid::createUuid().toString(QUuid::Id128));
        const QString path = folder + QStringLiteral("/OrvoKeyboard/suite.conf");
        UserDefaults defaults(path);
        defaults.set(QStringLiteral("first"), QStringLiteral("k"));
        if (folderRemoved) {
            QVERIFY(QDir(folder + QStringLiteral("/OrvoKeyboard")).removeRecursively());
            defaults.set(QStringLiteral("second"), QStringLiteral("k"));
        }
        ::umask(umask);
        QCOMPARE(statOf(path).st_mode & 07777, mode_t(0600));
        QCOMPARE(statOf(folder + QStringLiteral("/OrvoKeyboard")).st_mode & 07777, mode_t(0700));
    }

    // The versions that writes replace are let go (off the writer's thread), so repeated writes leave no
    // more files open than there were before them.
    void replacedVersionsAreLetGo() {
        auto defaults = freshSuite();
        defaults->set(QStringLiteral("first"), QStringLiteral("k"));
        QVERIFY(FileReplacement::workers().waitForDone(60'000));
        const auto openFiles = [] {
            return QDir(QStringLiteral("/proc/self/fd"))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .size();
        };
        const qsizetype before = openFiles();
        for (int i = 0; i < 20; ++i)
            defaults->set(i, QStringLiteral("k"));
        QVERIFY(FileReplacement::workers().waitForDone(60'000));
        QCOMPARE(openFiles(), before);
        QCOMPARE(UserDefaults(defaults->filePath()).integer(QStringLiteral("k")), 19);
    }

    // A write alongside other work stores its values only once that work returned: until then every reader,
    // the writer included, sees the old ones.
    void aWriteAlongsideStoresOnlyAfterItsWorkReturned() {
        auto defaults = freshSuite();
        defaults->set(QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
        bool ran = false;
        defaults->set(QVariantMap{{QStringLiteral("a"), 10}, {QStringLiteral("b"), 20}}, [&] {
            ran = true;
            QCOMPARE(UserDefaults(defaults->filePath()).integer(QStringLiteral("a")), 1);
            QCOMPARE(defaults->integer(QStringLiteral("b")), 2);
        });
        QVERIFY(ran);
        UserDefaults reader(defaults->filePath());
        QCOMPARE(reader.integer(QStringLiteral("a")), 10);
        QCOMPARE(reader.integer(QStringLiteral("b")), 20);
    }

    // Work that fails leaves the values as they were, in memory and in the file, and no file of the
    // version that was being prepared.
    void aWriteAlongsideWorkThatFailsStoresNothing() {
        auto defaults = freshSuite();
        defaults->set(1, QStringLiteral("a"));
        const QString path = defaults->filePath();
        const QByteArray before = contentsOf(path);
        const QStringList files = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, defaults->set(QVariantMap{{QStringLiteral("a"), 2}}, [] {
            throw std::runtime_error("the store could not save");
        }));
        QCOMPARE(defaults->integer(QStringLiteral("a")), 1);
        QVERIFY(FileReplacement::workers().waitForDone(60'000));
        QCOMPARE(contentsOf(path), before);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), files);
    }

    void aWriteAlongsideKeepsWhatAnotherProcessWroteMeanwhile_data() {
        QTest::addColumn<QString>("otherKey");
        QTest::newRow("another key is kept beside ours") << QStringLiteral("other");
        QTest::newRow("the same key takes ours, the later write") << QStringLiteral("a");
    }

    void aWriteAlongsideKeepsWhatAnotherProcessWroteMeanwhile() {
        QFETCH(QString, otherKey);
        auto defaults = freshSuite();
        defaults->set(QStringLiteral("first"), QStringLiteral("a"));
        QVERIFY(defaults->synchronize());
        defaults->set(QVariantMap{{QStringLiteral("a"), QStringLiteral("ours")}}, [&] {
            QVERIFY(runChild(
                {QStringLiteral("--set-values"), defaults->filePath(), otherKey, QStringLiteral("theirs")}));
        });
        UserDefaults reader(defaults->filePath());
        QCOMPARE(reader.string(QStringLiteral("a")), QStringLiteral("ours"));
        if (otherKey != QLatin1String("a"))
            QCOMPARE(reader.string(otherKey), QStringLiteral("theirs"));
    }

    // A replaced suite file keeps what it was: its permissions, and a symbolic link to it stays a link to
    // the file that now holds the values. No version on its way is left beside it.
    void aReplacedFileKeepsItsModeAndLink_data() {
        QTest::addColumn<bool>("alongside");
        QTest::newRow("a plain write") << false;
        QTest::newRow("a write alongside other work") << true;
    }

    void aReplacedFileKeepsItsModeAndLink() {
        QFETCH(bool, alongside);
        const QString folder = TestSupport::scratchPath(QStringLiteral("replaced-file-") +
                                                        QUuid::createUuid().toString(QUuid::Id128));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/real")));
        const QString target = folder + QStringLiteral("/real/suite.conf");
        const QString link = folder + QStringLiteral("/suite.conf");
        QVERIFY(writeFile(target, "[General]\nkept=yes\n"));
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup));
        QVERIFY(QFile::link(target, link));
        UserDefaults defaults(link);
        const QVariantMap values{{QStringLiteral("new"), QStringLiteral("value")}};
        if (alongside)
            defaults.set(values, [] {});
        else
            defaults.set(values);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(statOf(target).st_mode & 07777, mode_t(0640));
        QCOMPARE(UserDefaults(target).string(QStringLiteral("new")), QStringLiteral("value"));
        QCOMPARE(UserDefaults(target).string(QStringLiteral("kept")), QStringLiteral("yes"));
        QCOMPARE(QDir(folder + QStringLiteral("/real")).entryList(QDir::Files),
                 QStringList{QStringLiteral("suite.conf")});
    }

    // A version that is written but never put in place leaves the file and its folder as they were.
    void aVersionNeverPutInPlaceLeavesNothing() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("version-dropped-") +
                                                        QUuid::createUuid().toString(QUuid::Id128));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/suite.conf");
        QVERIFY(writeFile(path, "[General]\na=1\n"));
        {
            FileReplacement version(path, "[General]\na=2\n");
            QCOMPARE(version.bytes(), QByteArray("[General]\na=2\n"));
        }
        QCOMPARE(contentsOf(path), QByteArray("[General]\na=1\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("suite.conf")});
    }

    // Nine counters written together reach the file in one rename, and another process sees none of the new
    // values or all of them.
    void aSetOfNineKeysReplacesTheFileOnce() {
        auto defaults = freshSuite();
        const QString path = defaults->filePath();
        QVariantMap oldValues;
        QVariantMap newValues;
        for (int i = 0; i < 9; ++i) {
            oldValues.insert(nineKey(i), QStringLiteral("old-%1").arg(i));
            newValues.insert(nineKey(i), QStringLiteral("new-%1").arg(i));
        }
        defaults->set(oldValues);

        QProcess watcher;
        watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--watch-nine"), path});
        while (!watcher.canReadLine())
            QVERIFY(watcher.waitForReadyRead(60'000));
        QCOMPARE(watcher.readLine(), QByteArray("ready\n"));

        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(events >= 0);
        const auto closeEvents = qScopeGuard([events] { ::close(events); });
        QVERIFY(::inotify_add_watch(events, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                    IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE) >= 0);
        defaults->set(newValues);

        const QByteArray fileName = QFile::encodeName(QFileInfo(path).fileName());
        int renamesOntoSuite = 0;
        int writesIntoSuite = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t count;
        while ((count = ::read(events, buffer, sizeof buffer)) > 0) {
            for (ssize_t offset = 0; offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && QByteArray(event->name) == fileName) {
                    renamesOntoSuite += (event->mask & IN_MOVED_TO) ? 1 : 0;
                    writesIntoSuite += (event->mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE)) ? 1 : 0;
                }
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        QCOMPARE(renamesOntoSuite, 1);
        QCOMPARE(writesIntoSuite, 0);

        QVERIFY(watcher.waitForFinished(60'000));
        QCOMPARE(watcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watcher.exitCode(), 0);
    }

    // Another process holds the suite's lock while a worker thread of this one writes the suite: the write
    // waits for that lock, and this thread's reads of the suite meanwhile do not. They end while the writer
    // still waits, and see the values as they were; once the lock is free the write goes through.
    void readsDoNotWaitForAnotherProcessLock_data() {
        QTest::addColumn<bool>("alongside");
        QTest::newRow("a write") << false;
        QTest::newRow("a write alongside other work") << true;
    }
    void readsDoNotWaitForAnotherProcessLock() {
        QFETCH(bool, alongside);
        auto defaults = freshSuite();
        defaults->set(QVariantMap{{QStringLiteral("k"), QStringLiteral("old")}, {QStringLiteral("n"), 1}});
        const QString lockPath = defaults->filePath() + QStringLiteral(".write.lock");
        QProcess holder;
        // flock's -c runs $SHELL, which may be a shell without read -t (dash): bash is named.
        holder.start(QStringLiteral("/usr/bin/flock"),
                     {lockPath, QStringLiteral("bash"), QStringLiteral("-c"),
                      QStringLiteral("echo held; read -t 15 line")});
        QVERIFY(holder.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("held"); }, 20000));

        const QVariantMap values{{QStringLiteral("k"), QStringLiteral("new")}, {QStringLiteral("n"), 2}};
        std::thread writer([&] {
            if (alongside)
                defaults->set(values, [] {});
            else
                defaults->set(values);
        });
        auto release = qScopeGuard([&] {
            holder.closeWriteChannel();
            holder.waitForFinished(20000);
            writer.join();
        });
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(lockPath) > 0; }, 20000));

        QCOMPARE(defaults->string(QStringLiteral("k")).value_or(QString()), QStringLiteral("old"));
        QCOMPARE(defaults->integer(QStringLiteral("n")), 1);
        QVERIFY(defaults->contains(QStringLiteral("k")));
        QCOMPARE(defaults->keys().size(), 2);
        QCOMPARE(TestSupport::flockWaiters(lockPath), 1);

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        writer.join();
        release.dismiss();
        QCOMPARE(defaults->string(QStringLiteral("k")).value_or(QString()), QStringLiteral("new"));
        QCOMPARE(UserDefaults(defaults->filePath()).integer(QStringLiteral("n")), 2);
    }

    // A suite file of earlier builds reads back value for value, and a write keeps every other line byte for
    // byte: the file is what QSettings would have made of the same change.
    void readsAndKeepsAFileOfEarlierBuilds() {
        auto defaults = freshSuite();
        const QString path = defaults->filePath();
        QVERIFY(writeFile(path, earlierBuildSuite));

        QCOMPARE(defaults->string(QStringLiteral("OrvoKeyboard.StreamingASRModel")),
                 QStringLiteral("stream-c"));
        QCOMPARE(defaults->string(QStringLiteral("note")), QStringLiteral("Grüße, \"quoted\"; a=b\n€ 🙂 "));
        QCOMPARE(defaults->string(QStringLiteral("atText")), QStringLiteral("@home"));
        QCOMPARE(defaults->string(QStringLiteral("tagLike")), QStringLiteral("@Int(5)"));
        QCOMPARE(defaults->object(QStringLiteral("hasCompletedOnboarding")), QVariant(true));
        QCOMPARE(defaults->object(QStringLiteral("notificationsEnabled")), QVariant(false));
        QCOMPARE(defaults->object(QStringLiteral("stats.totalWordCount")), QVariant(qint64(1234)));
        QCOMPARE(defaults->object(QStringLiteral("stats.totalRecordingTime")), QVariant(1234.5678));
        QCOMPARE(defaults->date(QStringLiteral("lastOpenedDate")),
                 QDateTime(QDate(2025, 1, 31), QTime(12, 34, 56, 789), Qt::UTC));
        QCOMPARE(defaults->data(QStringLiteral("ShortcutConfiguration")), QByteArray("{\"key_code\":63}"));
        QCOMPARE(defaults->data(QStringLiteral("binary")), QByteArray("\x00\x01\x7f\x80\xff=;,\" \\9", 12));
        QCOMPARE(defaults->object(QStringLiteral("selectedLanguages")),
                 QVariant(QVariantList{QStringLiteral("en-GB"), QStringLiteral("de")}));
        QCOMPARE(QJsonDocument::fromVariant(defaults->object(QStringLiteral("featureOverrides"))),
                 QJsonDocument::fromJson("{\"ff_a\":true,\"ff_b\":3}"));
        QCOMPARE(defaults->string(QStringLiteral("group/nested")), QStringLiteral("in a section"));

        const QString copy = path + QStringLiteral(".copy");
        QVERIFY(writeFile(copy, earlierBuildSuite));
        {
            QSettings settings(copy, QSettings::IniFormat);
            settings.setValue(QStringLiteral("stats.totalWordCount"), QStringLiteral("@Int(1242)"));
        }
        defaults->set(qint64(1242), QStringLiteral("stats.totalWordCount"));
        const QByteArray written = contentsOf(path);
        QCOMPARE(written, contentsOf(copy));
        const QList<QByteArray> before = earlierBuildSuite.split('\n');
        const QList<QByteArray> after = written.split('\n');
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before[i] != after[i])
                QCOMPARE(after[i], QByteArray("stats.totalWordCount=@@Int(1242)"));
        }
    }

    void userDefaultReadsItsTypeOnly() {
        auto defaults = freshSuite();
        UserDefault<bool> onboarding(AppStorageKey::hasCompletedOnboarding, true, *defaults);
        QCOMPARE(onboarding.wrappedValue(), true);
        defaults->set(QStringLiteral("true"), AppStorageKey::hasCompletedOnboarding);
        QCOMPARE(onboarding.wrappedValue(), true); // text is not a truth value: the default
        onboarding.setWrappedValue(false);
        QCOMPARE(onboarding.wrappedValue(), false);
    }

    void userDefaultKeepsAStringList_data() {
        QTest::addColumn<QStringList>("written");
        QTest::newRow("two items") << QStringList{QStringLiteral("en-GB"), QStringLiteral("de")};
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("item like a tag") << QStringList{QStringLiteral("@Int(1)")};
    }

    void userDefaultKeepsAStringList() {
        QFETCH(QStringList, written);
        auto defaults = freshSuite();
        UserDefault<QStringList> languages(QStringLiteral("languages"), {QStringLiteral("default")},
                                           *defaults);
        languages.setWrappedValue(written);
        QCOMPARE(languages.wrappedValue(), written);
        // A list that is not all text is no string list.
        defaults->set(QVariantList{1, QStringLiteral("a")}, QStringLiteral("languages"));
        QCOMPARE(languages.wrappedValue(), QStringList{QStringLiteral("default")});
    }

    void optionalUserDefaultRemovesOnNothing() {
        auto defaults = freshSuite();
        OptionalUserDefault<qint64> count(AppStorageKey::appOpenCount, *defaults);
        UserDefault<qint64> countWithDefault(AppStorageKey::appOpenCount, 9, *defaults);
        QCOMPARE(count.wrappedValue(), std::nullopt);
        count.setWrappedValue(4);
        QCOMPARE(countWithDefault.wrappedValue(), 4);
        count.setWrappedValue(std::nullopt);
        QVERIFY(!defaults->contains(AppStorageKey::appOpenCount));
        QCOMPARE(countWithDefault.wrappedValue(), 9);
    }

    void codableUserDefaultKeepsBadDataUntilWritten() {
        auto defaults = freshSuite();
        CodableUserDefault<Shortcut> shortcut(QStringLiteral("ShortcutConfiguration"), Shortcut{63},
                                              *defaults);
        QCOMPARE(shortcut.wrappedValue().keyCode, 63);
        defaults->set(QByteArray("{broken"), QStringLiteral("ShortcutConfiguration"));
        QCOMPARE(shortcut.wrappedValue().keyCode, 63);
        QCOMPARE(defaults->data(QStringLiteral("ShortcutConfiguration")), QByteArray("{broken"));
        shortcut.setWrappedValue(Shortcut{59});
        QCOMPARE(shortcut.wrappedValue().keyCode, 59);
        QCOMPARE(defaults->data(QStringLiteral("ShortcutConfiguration")), QByteArray("{\"key_code\":59}"));
    }
};

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--write-suite") == 0)
        return writeFromAnotherProcess(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--set-values") == 0)
        return setValuesFromAnotherProcess(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--watch-nine") == 0)
        return watchNineFromAnotherProcess(argc, argv);
    TestSupport::isolateProcessEnvironment();
    QCoreApplication app(argc, argv);
    tst_UserDefaults test;
    return TestSupport::runTests(test, argc, argv);
}

#include "tst_UserDefaults.moc"
