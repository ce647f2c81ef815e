#include <CommonKit/PrivateFiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace CommonKit::PrivateFiles {
namespace {

constexpr int privateFilesTreeDepth = 16;

int openedWithoutFollowing(int folder, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// True when the opened entry is the one looked at and the user's own, with permissions for others.
bool widerThanOwner(int fd, const struct stat& seen) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_dev == seen.st_dev && info.st_ino == seen.st_ino &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) != 0;
}

void restrictFolderToOwner(int folder, int depth);

void restrictEntryToOwner(int folder, const char* name, int depth) {
    struct stat seen {};
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || seen.st_uid != ::geteuid())
        return;
    if (S_ISDIR(seen.st_mode)) {
        const int child = openedWithoutFollowing(folder, name, O_RDONLY | O_DIRECTORY);
        if (child < 0)
            return;
        if (widerThanOwner(child, seen))
            ::fchmod(child, seen.st_mode & 07700);
        if (depth < privateFilesTreeDepth)
            restrictFolderToOwner(child, depth + 1);
        ::close(child);
    } else if (S_ISREG(seen.st_mode) && (seen.st_mode & 077) != 0) {
        // Held by a path descriptor, which opens nothing and reads nothing, and changed through its
        // /proc name, which names the file held, never a link put in its place.
        const int file = openedWithoutFollowing(folder, name, O_PATH);
        if (file < 0)
            return;
        if (widerThanOwner(file, seen))
            ::chmod(("/proc/self/fd/" + QByteArray::number(file)).constData(), seen.st_mode & 07700);
        ::close(file);
    }
}

// Takes `folder`'s entries to the owner; the descriptor stays the caller's.
void restrictFolderToOwner(int folder, int depth) {
    const int listed = ::dup(folder);
    if (listed < 0)
        return;
    DIR* const entries = ::fdopendir(listed);
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            restrictEntryToOwner(folder, name.constData(), depth);
    }
    ::closedir(entries);
}

} // namespace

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

void restrictTreeToOwner(const QString& folder) {
    const QFileInfo info(folder);
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    // The folder above is not the program's: it may be a link (a configuration folder kept elsewhere).
    int above;
    do {
        above = ::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (above < 0 && errno == EINTR);
    if (above < 0)
        return;
    restrictEntryToOwner(above, QFile::encodeName(info.fileName()).constData(), 0);
    ::close(above);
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
