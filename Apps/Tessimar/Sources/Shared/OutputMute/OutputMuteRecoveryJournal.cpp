#include "OutputMuteRecoveryJournal.h"

#include "OutputMuteRecoveryJournalDocument.h"
#include "OutputMuteRecoveryJournalError.h"

#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvoKeyboardHelper {

using Error = OutputMuteRecoveryJournalError;

namespace {

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

Error lastError(const char* operation) {
    return Error::systemCall(QString::fromLatin1(operation), errno);
}

QStringList sortedByName(QStringList paths) {
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    return paths;
}

// The whole file, read without following a final link; empty when it cannot be read or is longer than
// the document may be.
std::optional<QByteArray> readBounded(const QString& path) {
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
        if (bytes.size() > OutputMuteRecoveryJournalDocument::maximumBytes)
            break;
    }
    ::close(fd);
    if (bytes.size() > OutputMuteRecoveryJournalDocument::maximumBytes)
        return std::nullopt;
    return bytes;
}

// Creates every missing folder of `path` with mode 0700.
void createOwnerOnlyPath(const QString& path) {
    const QString parent = QFileInfo(path).path();
    struct stat status {};
    if (parent != path && ::stat(encoded(parent).constData(), &status) != 0)
        createOwnerOnlyPath(parent);
    if (::mkdir(encoded(path).constData(), 0700) != 0 && errno != EEXIST)
        throw lastError("create_directory");
}

// Removes a file, a link (not its target) or a whole folder; errno tells why not.
bool removeItem(const QString& path) {
    struct stat own {};
    if (::lstat(encoded(path).constData(), &own) != 0)
        return false;
    if (!S_ISDIR(own.st_mode))
        return ::unlink(encoded(path).constData()) == 0;
    if (QDir(path).removeRecursively())
        return true;
    errno = EACCES;
    return false;
}

} // namespace

bool OutputMuteRecoveryJournal::Snapshot::blocksProtectedCapture() const {
    return !quarantinePaths.isEmpty() || std::any_of(entries.begin(), entries.end(),
                                                     [](const Entry& entry) { return !entry.routeProfile; });
}

OutputMuteRecoveryJournal::SystemCalls OutputMuteRecoveryJournal::SystemCalls::live() {
    return {
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
        [](int fd, const char* bytes, size_t count) { return ::write(fd, bytes, count); },
        // Linux has no F_FULLFSYNC; fsync is its strongest flush of one file.
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
        [](const QString& path, const QString& prefix) -> std::optional<QStringList> {
            const QDir directory(path);
            if (!directory.isReadable())
                return std::nullopt;
            return directory.entryList({prefix + QLatin1Char('*')},
                                       QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        },
    };
}

QString OutputMuteRecoveryJournal::defaultDirectory() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        throw Error(Error::Code::applicationSupportUnavailable);
    return data + QLatin1Char('/') + OrvoKeyboard::AppConfig::mainAppBundleId() +
           QStringLiteral("/AudioRecovery");
}

OutputMuteRecoveryJournal::OutputMuteRecoveryJournal(QString directory, SystemCalls systemCalls)
    : m_directory(std::move(directory))
    , m_calls(std::move(systemCalls))
    , m_lock(m_directory) {}

std::optional<OutputMuteRecoveryJournalLock::Held> OutputMuteRecoveryJournal::hold() {
    try {
        if (!ensureSecureDirectory())
            return std::nullopt;
        return lockForCall();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<OutputMuteRecoveryJournalLock::Held> OutputMuteRecoveryJournal::lockForCall() {
    try {
        return m_lock.hold();
    } catch (const CommonKit::FileLockError& failure) {
        // A lock file that a full or read-only disk cannot take: no program can hold it, nor change the
        // journal, whose every change takes it first.
        if (failure.code() == CommonKit::FileLockError::Code::openFailed &&
            CommonKit::storageFaultOfSystemError(failure.systemError()))
            return std::nullopt;
        throw Error::systemCall(QStringLiteral("lock"), failure.systemError());
    }
}

OutputMuteRecoveryJournalLock::Held OutputMuteRecoveryJournal::lockForChange() {
    try {
        if (!ensureSecureDirectory())
            throw Error::systemCall(QStringLiteral("create_directory"), EROFS);
        return m_lock.hold();
    } catch (const CommonKit::FileLockError& failure) {
        if (!CommonKit::storageFaultOfSystemError(failure.systemError()))
            throw Error::systemCall(QStringLiteral("lock"), failure.systemError());
        throw Error::systemCall(QStringLiteral("lock"), failure.systemError()).unwritableOnStorageFault();
    } catch (const Error& failure) {
        throw failure.unwritableOnStorageFault();
    }
}

QString OutputMuteRecoveryJournal::journalPath() const {
    return m_directory + QLatin1Char('/') + fileName;
}

bool OutputMuteRecoveryJournal::ensureSecureDirectory() {
    const QByteArray path = encoded(m_directory);
    struct stat followed {};
    if (::stat(path.constData(), &followed) != 0) {
        try {
            createOwnerOnlyPath(m_directory);
        } catch (const Error& failure) {
            if (failure.systemErrorCode() == EROFS)
                return false;
            throw;
        }
    } else {
        struct stat own {};
        if (!S_ISDIR(followed.st_mode))
            throw Error(Error::Code::insecureDirectory);
        if (::lstat(path.constData(), &own) != 0)
            throw lastError("directory_attributes");
        if (!S_ISDIR(own.st_mode))
            throw Error(Error::Code::insecureDirectory);
        // A folder already owner-only is left alone, so that a read-only disk can still be read.
        if ((own.st_mode & 07777) == 0700)
            return true;
    }
    if (::chmod(path.constData(), 0700) != 0)
        throw lastError("directory_permissions");
    return true;
}

QStringList OutputMuteRecoveryJournal::existingQuarantinePaths() const {
    const std::optional<QStringList> names = m_calls.listNames(m_directory, quarantinePrefix);
    if (!names)
        throw Error::systemCall(QStringLiteral("list_directory"), EACCES);
    QStringList paths;
    for (const QString& name : *names)
        paths.append(m_directory + QLatin1Char('/') + name);
    return sortedByName(paths);
}

OutputMuteRecoveryJournal::Snapshot OutputMuteRecoveryJournal::load() {
    if (!ensureSecureDirectory())
        return {};
    const std::optional<OutputMuteRecoveryJournalLock::Held> held = lockForCall();
    const QStringList quarantined = existingQuarantinePaths();
    const QString journal = journalPath();
    struct stat followed {};
    if (::stat(encoded(journal).constData(), &followed) != 0)
        return {{}, quarantined};
    struct stat own {};
    if (::lstat(encoded(journal).constData(), &own) != 0 || !S_ISREG(own.st_mode) ||
        own.st_size > OutputMuteRecoveryJournalDocument::maximumBytes)
        return quarantineCurrentJournal(quarantined);
    const std::optional<QByteArray> bytes = readBounded(journal);
    const std::optional<QList<Entry>> entries =
        bytes ? OutputMuteRecoveryJournalDocument::read(*bytes) : std::nullopt;
    if (!entries)
        return quarantineCurrentJournal(quarantined);
    return {*entries, existingQuarantinePaths()};
}

bool OutputMuteRecoveryJournal::holdsNothing() const {
    struct stat folder {};
    if (::lstat(encoded(m_directory).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        (folder.st_mode & 07777) != 0700 || folder.st_uid != ::geteuid())
        return false;
    const std::optional<QStringList> quarantined = m_calls.listNames(m_directory, quarantinePrefix);
    if (!quarantined || !quarantined->isEmpty())
        return false;
    const QString journal = journalPath();
    struct stat own {};
    if (::lstat(encoded(journal).constData(), &own) != 0)
        return errno == ENOENT;
    if (!S_ISREG(own.st_mode) || own.st_size > OutputMuteRecoveryJournalDocument::maximumBytes)
        return false;
    const std::optional<QByteArray> bytes = readBounded(journal);
    const std::optional<QList<Entry>> entries =
        bytes ? OutputMuteRecoveryJournalDocument::read(*bytes) : std::nullopt;
    return entries && entries->isEmpty();
}

OutputMuteRecoveryJournal::Snapshot
OutputMuteRecoveryJournal::quarantineCurrentJournal(QStringList existing) {
    const QString destination = m_directory + QLatin1Char('/') + quarantinePrefix +
                                CommonKit::uuidText(QUuid::createUuid()) + QStringLiteral(".json");
    const QByteArray journal = encoded(journalPath());
    // Owner-only, without following a final link: a link's target is not ours to change, and Linux
    // cannot set a link's own mode, so a link moves aside as it is.
    struct stat own {};
    if (::lstat(journal.constData(), &own) != 0)
        throw lastError("quarantine_attributes");
    if (!S_ISLNK(own.st_mode) && ::fchmodat(AT_FDCWD, journal.constData(), 0600, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno != EOPNOTSUPP)
        throw lastError("quarantine_permissions");
    atomicReplace(journalPath(), destination);
    syncDirectory();
    existing.append(destination);
    return {{}, sortedByName(existing)};
}

OutputMuteRecoveryJournal::Snapshot OutputMuteRecoveryJournal::loadForChange() {
    try {
        return load();
    } catch (const Error& failure) {
        throw failure.unwritableOnStorageFault();
    }
}

void OutputMuteRecoveryJournal::upsert(const Entry& entry) {
    const OutputMuteRecoveryJournalLock::Held held = lockForChange();
    const Snapshot snapshot = loadForChange();
    if (snapshot.blocksProtectedCapture())
        throw Error(Error::Code::protectedCaptureBlocked);
    writeEntries(snapshot.entries + QList<Entry>{entry});
}

void OutputMuteRecoveryJournal::remove(const QString& outputUID, RecordingOutputRouteProfile routeProfile) {
    const OutputMuteRecoveryJournalLock::Held held = lockForChange();
    const Snapshot snapshot = loadForChange();
    if (!snapshot.quarantinePaths.isEmpty())
        throw Error(Error::Code::protectedCaptureBlocked);
    Entry probe;
    probe.outputUID = outputUID;
    probe.routeProfile = routeProfile;
    QList<Entry> kept;
    for (const Entry& entry : snapshot.entries)
        if (!entry.routeProfile || !entry.sameIdentity(probe))
            kept.append(entry);
    writeEntries(kept);
}

void OutputMuteRecoveryJournal::replaceEntries(const QList<Entry>& entries) {
    const OutputMuteRecoveryJournalLock::Held held = lockForChange();
    if (loadForChange().blocksProtectedCapture())
        throw Error(Error::Code::protectedCaptureBlocked);
    writeEntries(entries);
}

void OutputMuteRecoveryJournal::discardLegacyUIDEvidence() {
    const OutputMuteRecoveryJournalLock::Held held = lockForChange();
    QList<Entry> profiled;
    for (const Entry& entry : loadForChange().entries)
        if (entry.routeProfile)
            profiled.append(entry);
    writeEntries(profiled);
}

void OutputMuteRecoveryJournal::discardQuarantinedEvidence() {
    if (!ensureSecureDirectory())
        return;
    const std::optional<OutputMuteRecoveryJournalLock::Held> held = lockForCall();
    const QStringList paths = existingQuarantinePaths();
    if (paths.isEmpty())
        return;
    for (const QString& path : paths) {
        if (!removeItem(path)) {
            const Error failure = lastError("remove_quarantine");
            try {
                syncDirectory();
            } catch (const Error&) {
            }
            throw failure;
        }
    }
    try {
        syncDirectory();
    } catch (const Error&) {
        try {
            syncDirectory();
        } catch (const Error&) {
        }
        throw;
    }
}

void OutputMuteRecoveryJournal::writeEntries(const QList<Entry>& entries) {
    const QByteArray bytes = OutputMuteRecoveryJournalDocument::encodeForWriting(entries);
    const QString temporary =
        m_directory + QLatin1Char('/') + temporaryPrefix + CommonKit::uuidText(QUuid::createUuid());
    try {
        writeAndFullSync(bytes, temporary);
        atomicReplace(temporary, journalPath());
    } catch (const Error& failure) {
        ::unlink(encoded(temporary).constData());
        const Error unwritable = failure.unwritableOnStorageFault();
        // With no entry left, no journal says the same, and removing it takes no room: a full disk still
        // lets the last obligation go at once.
        if (!entries.isEmpty() || unwritable.code() != Error::Code::unwritable ||
            (::unlink(encoded(journalPath()).constData()) != 0 && errno != ENOENT))
            throw unwritable;
    }
    syncDirectory();
}

void OutputMuteRecoveryJournal::writeAndFullSync(const QByteArray& bytes, const QString& path) {
    const int fd =
        m_calls.open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw lastError("open_temp");
    const auto failAndClose = [&](const char* operation) {
        const Error failure = lastError(operation);
        m_calls.close(fd);
        throw failure;
    };
    if (m_calls.fchmod(fd, 0600) != 0)
        failAndClose("chmod_temp");
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = m_calls.write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = EIO;
        if (written <= 0)
            failAndClose("write_temp");
        offset += written;
    }
    if (m_calls.fsync(fd) != 0)
        failAndClose("full_sync_temp");
    if (m_calls.close(fd) != 0)
        throw lastError("close_temp");
}

void OutputMuteRecoveryJournal::atomicReplace(const QString& from, const QString& to) {
    if (m_calls.rename(encoded(from).constData(), encoded(to).constData()) != 0)
        throw lastError("rename");
}

void OutputMuteRecoveryJournal::syncDirectory() {
    const int fd =
        m_calls.open(encoded(m_directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        throw lastError("open_directory");
    if (m_calls.fsync(fd) != 0) {
        const Error failure = lastError("sync_directory");
        m_calls.close(fd);
        throw failure;
    }
    m_calls.close(fd);
}

} // namespace OrvoKeyboardHelper
