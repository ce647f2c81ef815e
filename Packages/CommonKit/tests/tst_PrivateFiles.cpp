#include <CommonKit/PrivateFiles.h>
#include <TestSupport/FileMode.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

using namespace CommonKit;

namespace {

bool makeFile(const QString& path, mode_t mode) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1 &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool makeFolder(const QString& path, mode_t mode) {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

// The tightening of an install's files made with wider modes than the user's alone, on real folders.
class tst_PrivateFiles : public QObject {
    Q_OBJECT

    QString scratch;

private Q_SLOTS:
    void init() {
        scratch = TestSupport::scratchPath(QStringLiteral("private-files-") +
                                           QUuid::createUuid().toString(QUuid::Id128));
        QVERIFY(QDir().mkpath(scratch));
    }

    // A folder of an earlier build: 0755 folders and 0644 files lose the group's and others' permissions,
    // the user's own stay (an executable file keeps its execute bit); what is not the program's is left.
    void anInstallsFilesAndFoldersBecomeTheUsersAlone() {
        const QString root = scratch + QStringLiteral("/OrvoKeyboard");
        QVERIFY(makeFolder(root + QStringLiteral("/Database/backups"), 0755));
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/Database")).constData(), 0750) == 0);
        QVERIFY(::chmod(QFile::encodeName(root).constData(), 0755) == 0);
        QVERIFY(makeFile(root + QStringLiteral("/suite.conf"), 0644));
        QVERIFY(makeFile(root + QStringLiteral("/suite.conf.write.lock"), 0600));
        QVERIFY(makeFile(root + QStringLiteral("/Database/store.sqlite"), 0664));
        QVERIFY(makeFile(root + QStringLiteral("/Database/backups/tool.sh"), 0755));
        QVERIFY(makeFile(root + QStringLiteral("/read-only.txt"), 0444));
        // Not the program's: another user's file, a named pipe, and what links lead to outside.
        QVERIFY(makeFile(root + QStringLiteral("/others.txt"), 0644));
        QVERIFY(::chown(QFile::encodeName(root + QStringLiteral("/others.txt")).constData(), 65534, 65534) ==
                0);
        QVERIFY(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0644) == 0);
        QVERIFY(makeFile(scratch + QStringLiteral("/outside.txt"), 0644));
        QVERIFY(makeFolder(scratch + QStringLiteral("/outside"), 0755));
        QVERIFY(makeFile(scratch + QStringLiteral("/outside/inner.txt"), 0644));
        QVERIFY(QFile::link(scratch + QStringLiteral("/outside.txt"), root + QStringLiteral("/file-link")));
        QVERIFY(QFile::link(scratch + QStringLiteral("/outside"), root + QStringLiteral("/folder-link")));

        PrivateFiles::restrictTreeToOwner(root);

        QCOMPARE(TestSupport::fileMode(root), QStringLiteral("700"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/suite.conf")), QStringLiteral("600"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/suite.conf.write.lock")),
                 QStringLiteral("600"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/Database")), QStringLiteral("700"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/Database/store.sqlite")),
                 QStringLiteral("600"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/Database/backups")), QStringLiteral("700"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/Database/backups/tool.sh")),
                 QStringLiteral("700"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/read-only.txt")), QStringLiteral("400"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/others.txt")), QStringLiteral("644"));
        QCOMPARE(TestSupport::fileMode(root + QStringLiteral("/pipe")), QStringLiteral("644"));
        QCOMPARE(TestSupport::fileMode(scratch + QStringLiteral("/outside.txt")), QStringLiteral("644"));
        QCOMPARE(TestSupport::fileMode(scratch + QStringLiteral("/outside")), QStringLiteral("755"));
        QCOMPARE(TestSupport::fileMode(scratch + QStringLiteral("/outside/inner.txt")),
                 QStringLiteral("644"));
    }

    // A program folder that is itself a link is not followed: where it leads is not the program's.
    void aFolderThatIsALinkIsLeftAlone() {
        QVERIFY(makeFolder(scratch + QStringLiteral("/elsewhere"), 0755));
        QVERIFY(makeFile(scratch + QStringLiteral("/elsewhere/file.txt"), 0644));
        QVERIFY(
            QFile::link(scratch + QStringLiteral("/elsewhere"), scratch + QStringLiteral("/OrvoKeyboard")));
        PrivateFiles::restrictTreeToOwner(scratch + QStringLiteral("/OrvoKeyboard"));
        QCOMPARE(TestSupport::fileMode(scratch + QStringLiteral("/elsewhere")), QStringLiteral("755"));
        QCOMPARE(TestSupport::fileMode(scratch + QStringLiteral("/elsewhere/file.txt")),
                 QStringLiteral("644"));
    }

    // A folder that is not there is no fault, and is not made.
    void aMissingFolderIsNotMade() {
        PrivateFiles::restrictTreeToOwner(scratch + QStringLiteral("/missing"));
        QVERIFY(!QFileInfo::exists(scratch + QStringLiteral("/missing")));
    }
};

ORVO_TEST_MAIN(tst_PrivateFiles)
#include "tst_PrivateFiles.moc"
