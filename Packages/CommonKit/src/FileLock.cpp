#include <CommonKit/FileLock.h>

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace CommonKit {

QString FileLockError::errorDescription() const {
    return QCoreApplication::translate("CommonKit",
                                       "A file needed to coordinate with the other program could "
                                       "not be locked.");
}

QString FileLockError::technicalDescription() const {
    const char* what = m_code == Code::openFailed ? "open_failed" : "lock_failed";
    return QStringLiteral("file_lock_%1 errno=%2 (%3)")
        .arg(QLatin1String(what))
        .arg(m_systemError)
        .arg(QString::fromLocal8Bit(std::strerror(m_systemError)));
}

std::optional<FileLock> FileLock::acquire(const QString& path, Wait wait) {
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw FileLockError(FileLockError::Code::openFailed, errno);

    // An older file may have been created with a wider mode; lock files are the owner's alone.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);

    const int operation = LOCK_EX | (wait == Wait::nonBlocking ? LOCK_NB : 0);
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (wait == Wait::nonBlocking && error == EWOULDBLOCK)
            return std::nullopt;
        throw FileLockError(FileLockError::Code::lockFailed, error);
    }
    return FileLock(fd, path);
}

FileLock::FileLock(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path)) {}

FileLock::FileLock(FileLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace CommonKit
