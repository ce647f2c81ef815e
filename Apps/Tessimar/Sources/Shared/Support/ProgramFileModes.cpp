#include <CommonKit/PrivateFiles.h>
#include <CommonKit/WorkerThread.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/ProgramFileModes.h>

#include <QFileInfo>
#include <QStandardPaths>

namespace OrvoKeyboard::ProgramFileModes {

namespace {

// The program's own data folder; nothing where it would be the data folder of every program (a program
// without a name).
QString ownDataFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString own = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return own.isEmpty() || QFileInfo(own) == QFileInfo(data) ? QString() : own;
}

} // namespace

QStringList ownFolders() {
    QStringList folders{CommonSettings::UserDefaults::suitesFolder()};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty() && !AppConfig::storageBundleId().isEmpty())
        folders.append(data + QLatin1Char('/') + AppConfig::storageBundleId());
    const QString own = ownDataFolder();
    if (!own.isEmpty() && !folders.contains(own))
        folders.append(own);
    return folders;
}

void restrictAtStartup() {
    const QString own = ownDataFolder();
    if (!own.isEmpty())
        CommonKit::PrivateFiles::ensurePrivateDirectory(own);
    CommonKit::blockingWorkPool().start([] { restrictOwnFolders(); });
}

void restrictOwnFolders() {
    for (const QString& folder : ownFolders())
        CommonKit::PrivateFiles::restrictTreeToOwner(folder);
}

} // namespace OrvoKeyboard::ProgramFileModes
