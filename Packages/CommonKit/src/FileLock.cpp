#include <CommonKit/FileLock.h>

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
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

namespace {

// The lock file, opened (created owner-only when missing).
int openLockFile(const QString& path) {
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
    return fd;
}

} // namespace

std::optional<FileLock> FileLock::acquire(const QString& path, Wait wait) {
    const int fd = openLockFile(path);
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

std::optional<FileLock> FileLock::acquire(const QString& path, std::chrono::milliseconds patience) {
    const int fd = openLockFile(path);
    // flock has no timed wait: try again with growing pauses, which stay short next to the patience.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return FileLock(fd, path);
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            throw FileLockError(FileLockError::Code::lockFailed, error);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::close(fd);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds{20});
    }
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
