#include <CommonKit/PrivateFiles.h>
#include <CommonKit/UuidText.h>
#include <TessimarCore/Services/KeyboardSession/DurableFile.h>

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace TessimarCore {
namespace {

int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void callFault(const DurableFile::WriteFault& fault, DurableFile::WriteStage stage) {
    if (fault)
        fault(stage);
}

} // namespace

QString DurableFile::IOFailure::errorDescription() const {
    return QStringLiteral("%1 failed: %2")
        .arg(rawValue(m_stage), QString::fromLocal8Bit(std::strerror(m_code)));
}

QString DurableFile::rawValue(WriteStage stage) {
    switch (stage) {
    case WriteStage::beforeWrite:
        return QStringLiteral("beforeWrite");
    case WriteStage::beforeFullSync:
        return QStringLiteral("beforeFullSync");
    case WriteStage::beforeRename:
        return QStringLiteral("beforeRename");
    case WriteStage::beforeDirectorySync:
        return QStringLiteral("beforeDirectorySync");
    case WriteStage::beforeVerificationRead:
        break;
    }
    return QStringLiteral("beforeVerificationRead");
}

QString DurableFile::rawValue(IOStage stage) {
    switch (stage) {
    case IOStage::parentValidate:
        return QStringLiteral("parent_validate");
    case IOStage::tempOpen:
        return QStringLiteral("temp_open");
    case IOStage::write:
        return QStringLiteral("write");
    case IOStage::fullSync:
        return QStringLiteral("full_sync");
    case IOStage::close:
        return QStringLiteral("close");
    case IOStage::rename:
        return QStringLiteral("rename");
    case IOStage::directorySync:
        return QStringLiteral("directory_sync");
    case IOStage::verify:
        break;
    }
    return QStringLiteral("verify");
}

std::optional<QByteArray> DurableFile::readBoundedRegularFile(const QString& path, qint64 maximumSize) {
    const int fd = openRetrying(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > maximumSize)
        return std::nullopt;
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt; // an error, or the file ended early
        filled += count;
    }
    return bytes;
}

void DurableFile::atomicDurableWrite(const QByteArray& bytes, const QString& path, const WriteFault& fault) {
    const QFileInfo target(path);
    const int folder = openRetrying(QFile::encodeName(target.absolutePath()).constData(),
                                    O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw IOFailure(IOStage::parentValidate, errno);
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    callFault(fault, WriteStage::beforeWrite);

    const QByteArray temporary = QFile::encodeName(
        target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
        CommonKit::uuidText(QUuid::createUuid()) + QStringLiteral(".tmp"));
    int fd = openRetrying(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IOFailure(IOStage::tempOpen, errno);
    bool moved = false;
    const auto cleanUp = qScopeGuard([&] {
        if (fd >= 0)
            ::close(fd);
        if (!moved)
            ::unlink(temporary.constData());
    });

    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw IOFailure(IOStage::write, errno);
        if (count == 0)
            throw IOFailure(IOStage::write, EIO);
        written += count;
    }
    callFault(fault, WriteStage::beforeFullSync);
    // Linux has no separate full-synchronisation command: fsync reaches stable storage.
    if (::fsync(fd) != 0)
        throw IOFailure(IOStage::fullSync, errno);
    const int closeResult = ::close(std::exchange(fd, -1));
    if (closeResult != 0)
        throw IOFailure(IOStage::close, errno);
    callFault(fault, WriteStage::beforeRename);
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw IOFailure(IOStage::rename, errno);
    moved = true;
    callFault(fault, WriteStage::beforeDirectorySync);
    if (::fsync(folder) != 0)
        throw IOFailure(IOStage::directorySync, errno);
}

int DurableFile::applyOptionalFileMetadata(const QString& path) {
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        return errno;
    if (!CommonKit::PrivateFiles::excludeFromBackup(path))
        return errno != 0 ? errno : EIO;
    return 0;
}

} // namespace TessimarCore
