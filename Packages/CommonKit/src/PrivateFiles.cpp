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
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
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
