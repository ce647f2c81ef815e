#include <TestSupport/SmallDisk.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {
namespace {

const QString smallDiskFiller = QStringLiteral(".small-disk-filler");
const QString smallDiskFileFillers = QStringLiteral(".small-disk-files");

QString smallDiskError(const char* step) {
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(step), QString::fromUtf8(std::strerror(errno)));
}

// The test's main thread, and what it starts, in a mount namespace of its own whose mounts never reach
// the machine's; entered once per process.
QString enterSmallDiskNamespace() {
    static const QString failure = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return smallDiskError("unshare(CLONE_NEWNS)");
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return smallDiskError("mount --make-rprivate /");
        return QString();
    }();
    return failure;
}

} // namespace

SmallDisk::SmallDisk(QString path)
    : m_path(std::move(path)) {}

SmallDisk::~SmallDisk() {
    makeWritable();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

bool SmallDisk::fail(const QString& reason) {
    m_failure = reason;
    return false;
}

bool SmallDisk::mount(qint64 bytes, qint64 files) {
    if (const QString failure = enterSmallDiskNamespace(); !failure.isEmpty())
        return fail(failure);
    if (!QDir().mkpath(m_path))
        return fail(QStringLiteral("cannot make ") + m_path);
    QByteArray options = QByteArrayLiteral("mode=0700,size=") + QByteArray::number(bytes);
    if (files > 0)
        options += QByteArrayLiteral(",nr_inodes=") + QByteArray::number(files);
    if (::mount("orvo-small-disk", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0)
        return fail(smallDiskError("mount -t tmpfs"));
    m_mounted = true;
    return true;
}

bool SmallDisk::fill() {
    const QByteArray path = QFile::encodeName(m_path + QLatin1Char('/') + smallDiskFiller);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(smallDiskError("open the filler"));
    const QByteArray block(64 * 1024, 'x');
    // Smaller and smaller writes take the last pages too.
    for (qsizetype size = block.size(); size > 0; size /= 2) {
        for (;;) {
            const ssize_t written = ::write(fd, block.constData(), size_t(size));
            if (written == size || (written < 0 && errno == EINTR))
                continue;
            if (written < 0 && errno != ENOSPC) {
                const QString failure = smallDiskError("fill the disk");
                ::close(fd);
                return fail(failure);
            }
            break;
        }
    }
    ::close(fd);
    return true;
}

bool SmallDisk::fillFileTable() {
    const QString folder = m_path + QLatin1Char('/') + smallDiskFileFillers;
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return fail(smallDiskError("make the file fillers' folder"));
    for (int index = 0;; ++index) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QString::number(index));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno == ENOSPC)
            return true;
        if (errno != EINTR)
            return fail(smallDiskError("make a file filler"));
    }
}

void SmallDisk::makeRoom() {
    QFile::remove(m_path + QLatin1Char('/') + smallDiskFiller);
    QDir(m_path + QLatin1Char('/') + smallDiskFileFillers).removeRecursively();
}

bool SmallDisk::makeReadOnly() {
    const QByteArray path = QFile::encodeName(m_path);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        return fail(smallDiskError("mount --bind"));
    m_readOnly = true;
    if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return fail(smallDiskError("mount -o remount,ro,bind"));
    return true;
}

bool SmallDisk::makeWritable() {
    if (!m_readOnly)
        return true;
    if (::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH) != 0)
        return fail(smallDiskError("umount the read-only binding"));
    m_readOnly = false;
    return true;
}

} // namespace TestSupport
