#include <CommonKit/BundleInfo.h>
#include <CommonKit/PrivateFiles.h>
#include <CommonKit/WorkerThread.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/ProgramFileModes.h>
#include <TestSupport/FileMode.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace OrvoKeyboard;

namespace {

// A folder and its file as the usual mode makes them (0755 and 0644).
bool makeWithUsualModes(const QString& file) {
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QFile made(file);
    return made.open(QIODevice::WriteOnly) && made.write("x") == 1;
}

QString ownDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

} // namespace

// The start-up step that makes the program's own files the user's alone, in the test's own profile.
class tst_ProgramFileModes : public QObject {
    Q_OBJECT

    mode_t savedMask = 0;

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo::setMain({QStringLiteral("org.orvokeyboard.tests.filemodes"),
                                        QStringLiteral("2.4.0"),
                                        QStringLiteral("1"),
                                        {}});
        savedMask = ::umask(022);
    }
    void cleanupTestCase() { ::umask(savedMask); }

    // A fresh profile: the program's own data folder is the user's alone, also when what the program
    // keeps there (crash reports, analytics) makes its folder below it afterwards.
    void aFreshProfilesOwnDataFolderIsTheUsersAlone() {
        QVERIFY(QDir(ownDataFolder()).removeRecursively());
        ProgramFileModes::restrictAtStartup();
        QVERIFY(CommonKit::blockingWorkPool().waitForDone(60'000));
        QVERIFY(CommonKit::PrivateFiles::ensurePrivateDirectory(ownDataFolder() +
                                                                QStringLiteral("/CrashReports")));
        QCOMPARE(TestSupport::fileMode(ownDataFolder()), QStringLiteral("700"));
    }

    // An install of earlier builds: the settings suites, the store's data folder and the program's own
    // data folder, in 0755 folders with 0644 files, are the user's alone after the program started.
    void anEarlierInstallIsTheUsersAloneAfterStartup() {
        const QString suites = CommonSettings::UserDefaults::suitesFolder();
        const QString store = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                              QLatin1Char('/') + AppConfig::storageBundleId();
        const QStringList files{suites + QStringLiteral("/org.orvokeyboard.shared.conf"),
                                store + QStringLiteral("/Database/OrvoKeyboard.sqlite"),
                                store + QStringLiteral("/RecordingHistory/recording.ogg"),
                                ownDataFolder() + QStringLiteral("/Analytics/queue.json")};
        for (const QString& file : files)
            QVERIFY(makeWithUsualModes(file));
        QCOMPARE(TestSupport::fileMode(suites), QStringLiteral("755"));
        QCOMPARE(TestSupport::fileMode(files.first()), QStringLiteral("644"));
        const QString configFolder = TestSupport::fileMode(QFileInfo(suites).absolutePath());

        ProgramFileModes::restrictAtStartup();
        QVERIFY(CommonKit::blockingWorkPool().waitForDone(60'000));

        for (const QString& file : files) {
            QCOMPARE(TestSupport::fileMode(file), QStringLiteral("600"));
            QCOMPARE(TestSupport::fileMode(QFileInfo(file).absolutePath()), QStringLiteral("700"));
        }
        for (const QString& folder : {suites, store, ownDataFolder()})
            QCOMPARE(TestSupport::fileMode(folder), QStringLiteral("700"));
        // The folders above are not the program's.
        QCOMPARE(TestSupport::fileMode(QFileInfo(suites).absolutePath()), configFolder);
    }
};

ORVO_TEST_MAIN(tst_ProgramFileModes)
#include "tst_ProgramFileModes.moc"
