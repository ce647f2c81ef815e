#include <CommonKit/PrivateFiles.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationError.h>

#include <QDir>
#include <QFileInfo>

namespace OrvoKeyboard {

QString SharedStatsMutationCoordinator::defaultLockURL() {
    return QFileInfo(AppConfig::sharedDatabaseURL()).dir().filePath(QStringLiteral("stats-mutation.lock"));
}

void SharedStatsMutationCoordinator::logTransactionFailure(const std::exception& error) {
    CommonKit::logError(QStringLiteral("Shared stats transaction failed: ") + QString::fromUtf8(error.what()),
                        CommonKit::LogCategory{QStringLiteral("Stats")});
}

CommonKit::FileLock SharedStatsMutationCoordinator::acquire(const std::optional<QString>& lockURL) {
    return std::move(*acquire(lockURL, CommonKit::FileLock::Wait::blocking));
}

std::optional<CommonKit::FileLock>
SharedStatsMutationCoordinator::acquire(const std::optional<QString>& lockURL,
                                        CommonKit::FileLock::Wait wait) {
    const QString path = lockURL ? *lockURL : defaultLockURL();
    const QString folder = QFileInfo(path).absolutePath();
    // A folder made here is the user's alone; one that exists keeps its mode.
    if (!QFileInfo(folder).isDir()) {
        if (const int failure = CommonKit::PrivateFiles::makePrivateDirectory(folder))
            throw SharedStatsMutationError(SharedStatsMutationError::Code::prepareLock, failure);
    }
    try {
        return CommonKit::FileLock::acquire(path, wait);
    } catch (const CommonKit::FileLockError& error) {
        throw SharedStatsMutationError(error.code() == CommonKit::FileLockError::Code::openFailed
                                           ? SharedStatsMutationError::Code::openLock
                                           : SharedStatsMutationError::Code::acquireLock,
                                       error.systemError());
    }
}

} // namespace OrvoKeyboard
