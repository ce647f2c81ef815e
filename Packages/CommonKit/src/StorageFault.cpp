#include <CommonKit/StorageFault.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace CommonKit {

std::optional<StorageFault> storageFaultOfSystemError(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return StorageFault::full;
    case EROFS:
        return StorageFault::readOnly;
    case EACCES:
    case EPERM:
        return StorageFault::denied;
    default:
        return std::nullopt;
    }
}

QString storageFaultName(StorageFault fault) {
    switch (fault) {
    case StorageFault::full:
        return QStringLiteral("full");
    case StorageFault::readOnly:
        return QStringLiteral("read_only");
    case StorageFault::denied:
        return QStringLiteral("denied");
    }
    return QStringLiteral("full");
}

std::optional<StorageFault> probeStorageFault(const QString& folder) {
    // A folder not made yet fails where making it fails: in the nearest one on the way that exists.
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    const QByteArray path = QFile::encodeName(existing + QStringLiteral("/.storage-probe-") +
                                              QUuid::createUuid().toString(QUuid::WithoutBraces));
    int fd;
    do {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return storageFaultOfSystemError(errno);
    // A full disk may still take a new, empty file: only a byte written and flushed needs room.
    int error = 0;
    ssize_t written;
    do {
        written = ::write(fd, "", 1);
    } while (written < 0 && errno == EINTR);
    if (written != 1 || ::fsync(fd) != 0)
        error = written == 0 ? ENOSPC : errno;
    ::close(fd);
    ::unlink(path.constData());
    return storageFaultOfSystemError(error);
}

} // namespace CommonKit
