#include <CommonKit/DeveloperFileLogSink.h>
#include <CommonKit/PrivateFiles.h>
#include <CommonKit/UuidText.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CommonKit {
namespace {

QString oldFilePath(const QString& filePath) {
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(stem + QStringLiteral(".old.log"));
}

QByteArray sessionHeaderFor(const DeveloperFileLogContext& context) {
    const QString startedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString header =
        QStringLiteral("\n========== Log Session Started ==========\n"
                       "startedAt=%1 version=%2 build=%3 role=%4 pid=%5 processSessionId=%6\n\n")
            .arg(startedAt, context.appVersion, context.buildNumber, context.processRole)
            .arg(static_cast<qint64>(::getpid()))
            .arg(CommonKit::uuidText(context.processSessionID));
    return header.toUtf8();
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

int openForAppending(const QString& path, quint64* endOffset) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        ::close(fd);
        return -1;
    }
    *endOffset = static_cast<quint64>(end);
    return fd;
}

} // namespace

std::shared_ptr<DeveloperFileLogSink>
DeveloperFileLogSink::create(const QString& directory, const QString& fileName,
                             const DeveloperFileLogContext& context, Limits limits,
                             MetadataApplier metadataApplier, bool automaticallyDrains) {
    if (limits.maxFileBytes == 0 || limits.maxPendingBytes <= 0 || limits.maxEntryBytes <= 0)
        return nullptr;
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
        return nullptr;
    std::shared_ptr<DeveloperFileLogSink> sink(new DeveloperFileLogSink(
        directory, fileName, context, limits, std::move(metadataApplier), automaticallyDrains));
    if (!sink->prepareFileSystem()) {
        sink->m_acceptsEntries = false;
        sink->removeDiagnosticFiles();
        return nullptr;
    }
    return sink;
}

DeveloperFileLogSink::DeveloperFileLogSink(const QString& directory, const QString& fileName,
                                           const DeveloperFileLogContext& context, Limits limits,
                                           MetadataApplier metadataApplier, bool automaticallyDrains)
    : m_directory(directory)
    , m_fileURL(QDir(directory).filePath(fileName))
    , m_oldFileURL(oldFilePath(m_fileURL))
    , m_limits(limits)
    , m_sessionHeader(sessionHeaderFor(context))
    , m_metadataApplier(metadataApplier ? std::move(metadataApplier) : MetadataApplier(&applySecureMetadata))
    , m_automaticallyDrains(automaticallyDrains)
    , m_drainQueue(std::make_unique<SerialQueue>()) {}

DeveloperFileLogSink::~DeveloperFileLogSink() {
    close();
}

bool DeveloperFileLogSink::prepareFileSystem() {
    const auto fail = [this] {
        closeHandle();
        return false;
    };
    if (!PrivateFiles::ensurePrivateDirectory(m_directory))
        return fail();
    if (QFileInfo::exists(m_fileURL)) {
        const quint64 size = static_cast<quint64>(QFileInfo(m_fileURL).size());
        if (size >= m_limits.maxFileBytes && !rotateExistingFile())
            return fail();
    }
    if (!QFileInfo::exists(m_fileURL) && !PrivateFiles::createPrivateFile(m_fileURL))
        return false;
    if (!m_metadataApplier(m_directory, m_fileURL))
        return fail();
    if (QFileInfo::exists(m_oldFileURL) && !m_metadataApplier(m_directory, m_oldFileURL))
        return fail();
    m_fd = openForAppending(m_fileURL, &m_currentFileBytes);
    if (m_fd < 0)
        return fail();
    if (!writeData(m_sessionHeader))
        return fail();
    return true;
}

bool DeveloperFileLogSink::applySecureMetadata(const QString& directory, const QString& file) {
    const QByteArray nativeDirectory = QFile::encodeName(directory);
    const QByteArray nativeFile = QFile::encodeName(file);
    return ::chmod(nativeDirectory.constData(), 0700) == 0 && ::chmod(nativeFile.constData(), 0600) == 0 &&
           PrivateFiles::excludeFromBackup(directory) && PrivateFiles::excludeFromBackup(file);
}

QByteArray DeveloperFileLogSink::render(const DeveloperFileLogEntry& entry, qint64 maximumBytes) {
    const QByteArray prefix =
        "[" + entry.timestamp.toUtf8() + "] [seq=" + QByteArray::number(entry.sequence) + "] ";
    const qint64 budget = std::max<qint64>(0, maximumBytes - (prefix.size() + 1));
    QByteArray body = entry.message.toUtf8();
    if (body.size() > budget) {
        // Cut at a user-perceived character boundary, never inside one.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, entry.message);
        qint64 keptBytes = 0;
        qsizetype keptChars = 0;
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
            const qint64 size = entry.message.mid(start, end - start).toUtf8().size();
            if (keptBytes + size > budget)
                break;
            keptBytes += size;
            keptChars = end;
            start = end;
        }
        body = entry.message.left(keptChars).toUtf8();
    }
    return prefix + body + '\n';
}

void DeveloperFileLogSink::append(const DeveloperFileLogEntry& entry) {
    QByteArray rendered = render(entry, m_limits.maxEntryBytes);
    std::unique_lock lock(m_pendingLock);
    if (!m_acceptsEntries)
        return;
    m_pendingBytes += rendered.size();
    m_pendingEntries.push_back(std::move(rendered));
    evictOldestEntriesIfNeeded();
    if (!m_automaticallyDrains || m_drainScheduled)
        return;
    m_drainScheduled = true;
    lock.unlock();
    std::weak_ptr<DeveloperFileLogSink> weakSelf = weak_from_this();
    m_drainQueue->async([weakSelf] {
        if (auto self = weakSelf.lock())
            self->drainPendingEntries();
    });
}

void DeveloperFileLogSink::evictOldestEntriesIfNeeded() {
    while (m_pendingBytes > m_limits.maxPendingBytes && m_pendingStartIndex < m_pendingEntries.size()) {
        m_pendingBytes -= m_pendingEntries[m_pendingStartIndex].size();
        m_pendingEntries[m_pendingStartIndex] = QByteArray();
        ++m_pendingStartIndex;
        ++m_droppedEntryCount;
    }
    if (m_pendingStartIndex >= 64 && m_pendingStartIndex * 2 >= m_pendingEntries.size()) {
        m_pendingEntries.erase(m_pendingEntries.begin(),
                               m_pendingEntries.begin() + static_cast<std::ptrdiff_t>(m_pendingStartIndex));
        m_pendingStartIndex = 0;
    }
}

void DeveloperFileLogSink::drainPendingEntries() {
    std::unique_lock lock(m_pendingLock);
    while (m_pendingStartIndex < m_pendingEntries.size()) {
        std::vector<QByteArray> batch(
            std::make_move_iterator(m_pendingEntries.begin() +
                                    static_cast<std::ptrdiff_t>(m_pendingStartIndex)),
            std::make_move_iterator(m_pendingEntries.end()));
        const qint64 dropped = m_droppedEntryCount;
        m_pendingEntries.clear();
        m_pendingStartIndex = 0;
        m_pendingBytes = 0;
        m_droppedEntryCount = 0;
        lock.unlock();

        bool ok = true;
        if (dropped > 0)
            ok = writeData("[LogKit] droppedOldestEntries=" + QByteArray::number(dropped) + '\n');
        for (const QByteArray& entry : batch) {
            if (!ok)
                break;
            ok = writeData(entry);
        }
        if (!ok) {
            disableAfterWriteFailure();
            return;
        }
        lock.lock();
    }
    m_drainScheduled = false;
}

bool DeveloperFileLogSink::writeData(const QByteArray& bytes) {
    const quint64 size = static_cast<quint64>(bytes.size());
    if (m_currentFileBytes != 0 && m_currentFileBytes + size > m_limits.maxFileBytes && !rotateOpenFile())
        return false;
    if (m_fd < 0 || !writeAll(m_fd, bytes))
        return false;
    m_currentFileBytes += size;
    return true;
}

bool DeveloperFileLogSink::rotateExistingFile() {
    if (QFileInfo::exists(m_oldFileURL) && !QFile::remove(m_oldFileURL))
        return false;
    if (QFileInfo::exists(m_fileURL) && !QFile::rename(m_fileURL, m_oldFileURL))
        return false;
    return true;
}

bool DeveloperFileLogSink::rotateOpenFile() {
    if (m_fd >= 0) {
        const int result = ::close(m_fd);
        m_fd = -1;
        if (result != 0)
            return false;
    }
    if (!rotateExistingFile())
        return false;
    if (!PrivateFiles::createPrivateFile(m_fileURL))
        return false;
    if (!m_metadataApplier(m_directory, m_fileURL) ||
        (QFileInfo::exists(m_oldFileURL) && !m_metadataApplier(m_directory, m_oldFileURL))) {
        removeDiagnosticFiles();
        return false;
    }
    m_fd = openForAppending(m_fileURL, &m_currentFileBytes);
    if (m_fd < 0 || !writeAll(m_fd, m_sessionHeader))
        return false;
    m_currentFileBytes += static_cast<quint64>(m_sessionHeader.size());
    return true;
}

void DeveloperFileLogSink::disableAfterWriteFailure() {
    {
        std::lock_guard lock(m_pendingLock);
        m_acceptsEntries = false;
        m_pendingEntries.clear();
        m_pendingStartIndex = 0;
        m_pendingBytes = 0;
        m_droppedEntryCount = 0;
        m_drainScheduled = false;
    }
    closeHandle();
}

void DeveloperFileLogSink::flush() {
    m_drainQueue->sync([this] { drainPendingEntries(); });
}

void DeveloperFileLogSink::close() {
    bool wasAccepting;
    {
        std::lock_guard lock(m_pendingLock);
        wasAccepting = m_acceptsEntries;
        m_acceptsEntries = false;
    }
    if (!wasAccepting)
        return;
    m_drainQueue->sync([this] {
        drainPendingEntries();
        closeHandle();
    });
}

void DeveloperFileLogSink::closeHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void DeveloperFileLogSink::removeDiagnosticFiles() {
    QFile::remove(m_fileURL);
    QFile::remove(m_oldFileURL);
}

} // namespace CommonKit
