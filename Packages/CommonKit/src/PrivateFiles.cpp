#include <CommonKit/PrivateFiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace CommonKit::PrivateFiles {

bool ensurePrivateDirectory(const QString& path) {
    return makePrivateDirectory(path) == 0;
}

int makePrivateDirectory(const QString& path) {
    const QString folder = QFileInfo(path).absoluteFilePath();
    // The missing folders, outermost first; parents get the default mode, as a plain mkdir -p gives.
    QStringList missing;
    for (QString current = folder; !QFileInfo::exists(current);) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& step : missing) {
        if (::mkdir(QFile::encodeName(step).constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return ::chmod(native.constData(), 0700) == 0 ? 0 : errno;
}

bool restrictToOwner(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return false;
    return ::chmod(native.constData(), S_ISDIR(info.st_mode) ? 0700 : 0600) == 0;
}

bool createPrivateFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool excludeFromBackup(const QString& path) {
    static const char name[] = "user.xdg.robots.backup";
    static const char value[] = "false";
    if (::setxattr(QFile::encodeName(path).constData(), name, value, sizeof(value) - 1, 0) == 0)
        return true;
    return errno == ENOTSUP;
}

QString privateTemporaryDirectory() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString path = base + QStringLiteral("/orvo-tmp");
    return ensurePrivateDirectory(path) ? path : QString();
}

} // namespace CommonKit::PrivateFiles
