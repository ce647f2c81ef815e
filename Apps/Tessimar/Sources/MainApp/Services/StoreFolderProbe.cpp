#include <CommonKit/StorageFault.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <MainApp/Services/StoreFolderProbe.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace OrvoKeyboard {

namespace {

// As much as the store writes when it creates its first pages: a full file system may still take an
// empty file.
constexpr qsizetype storeFolderProbeBytes = 64 * 1024;

// The error of writing and syncing `bytes` zero bytes to `descriptor`; 0 when all of them were kept.
int storeFolderProbeWrite(int descriptor, qsizetype bytes) {
    const QByteArray block(bytes, '\0');
    qsizetype written = 0;
    while (written < block.size()) {
        const ssize_t done = ::write(descriptor, block.constData() + written, size_t(block.size() - written));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += done;
    }
    int result = 0;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

StoreFolderProbe::Finding StoreFolderProbe::probe(const QString& folder) {
    QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo(existing).isDir()) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return {};
        existing = parent;
    }
    const QByteArray path = QFile::encodeName(existing);
    struct statvfs fileSystem {};
    if (::statvfs(path.constData(), &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY) != 0)
        return {Cause::readOnly, existing};

    QByteArray scratch = path + "/.orvo-write-check-XXXXXX";
    int descriptor = -1;
    do {
        descriptor = ::mkostemp(scratch.data(), O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return {causeOf(errno), existing};
    ::unlink(scratch.constData());
    const int error = storeFolderProbeWrite(descriptor, storeFolderProbeBytes);
    ::close(descriptor);
    return {causeOf(error), existing};
}

StoreFolderProbe::Cause StoreFolderProbe::causeOf(int errorNumber) {
    // The same errors as the helper names at a press.
    const std::optional<CommonKit::StorageFault> fault = CommonKit::storageFaultOfSystemError(errorNumber);
    if (!fault)
        return Cause::none;
    switch (*fault) {
    case CommonKit::StorageFault::readOnly:
        return Cause::readOnly;
    case CommonKit::StorageFault::full:
        return Cause::full;
    case CommonKit::StorageFault::denied:
        return Cause::permissionDenied;
    }
    return Cause::none;
}

QString StoreFolderProbe::name(Cause cause) {
    switch (cause) {
    case Cause::none:
        return QStringLiteral("none");
    case Cause::readOnly:
        return QStringLiteral("read-only");
    case Cause::full:
        return QStringLiteral("full");
    case Cause::permissionDenied:
        return QStringLiteral("permission denied");
    }
    return QStringLiteral("none");
}

} // namespace OrvoKeyboard
