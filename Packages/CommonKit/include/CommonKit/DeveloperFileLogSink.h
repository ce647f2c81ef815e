#pragma once

#include <CommonKit/DeveloperFileLogContext.h>
#include <CommonKit/SerialQueue.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace CommonKit {

// The developer log file: sanitised entries appended by logging threads and written in batches on a
// background queue, bounded by rotation to one older file ("<name>.old.log"), in an owner-only folder
// excluded from backups. A write failure stops the sink for good; it never reaches the logging threads.
class DeveloperFileLogSink : public std::enable_shared_from_this<DeveloperFileLogSink> {
public:
    struct Limits {
        quint64 maxFileBytes = 0;
        qint64 maxPendingBytes = 0;
        qint64 maxEntryBytes = 0;
    };
    // Applied to every log file the sink creates or adopts (folder, file); false is a failure.
    using MetadataApplier = std::function<bool(const QString& directory, const QString& file)>;

    // A sink with its file open and the session header written, or nothing (bad limits or file name, or
    // any file-system failure, after which both log files are removed).
    static std::shared_ptr<DeveloperFileLogSink> create(const QString& directory, const QString& fileName,
                                                        const DeveloperFileLogContext& context, Limits limits,
                                                        MetadataApplier metadataApplier = {},
                                                        bool automaticallyDrains = true);
    ~DeveloperFileLogSink();

    void append(const DeveloperFileLogEntry& entry);
    // Returns when everything appended before the call is in the file (or the sink has stopped).
    void flush();
    // Writes what is pending and closes the file, once.
    void close();

    QString fileURL() const { return m_fileURL; }
    QString oldFileURL() const { return m_oldFileURL; }

    static QByteArray render(const DeveloperFileLogEntry& entry, qint64 maximumBytes);
    static bool applySecureMetadata(const QString& directory, const QString& file);

private:
    DeveloperFileLogSink(const QString& directory, const QString& fileName,
                         const DeveloperFileLogContext& context, Limits limits,
                         MetadataApplier metadataApplier, bool automaticallyDrains);

    bool prepareFileSystem();
    void evictOldestEntriesIfNeeded();
    void drainPendingEntries();
    bool writeData(const QByteArray& bytes);
    bool rotateExistingFile();
    bool rotateOpenFile();
    void disableAfterWriteFailure();
    void removeDiagnosticFiles();
    void closeHandle();

    const QString m_directory;
    const QString m_fileURL;
    const QString m_oldFileURL;
    const Limits m_limits;
    const QByteArray m_sessionHeader;
    const MetadataApplier m_metadataApplier;
    const bool m_automaticallyDrains;

    std::mutex m_pendingLock;
    std::vector<QByteArray> m_pendingEntries;
    std::size_t m_pendingStartIndex = 0;
    qint64 m_pendingBytes = 0;
    qint64 m_droppedEntryCount = 0;
    bool m_drainScheduled = false;
    bool m_acceptsEntries = true;

    // Used only on the drain queue once the sink is shared.
    int m_fd = -1;
    quint64 m_currentFileBytes = 0;

    // Last, so that it is destroyed (and its thread stopped) before the fields its work uses.
    std::unique_ptr<SerialQueue> m_drainQueue;
};

} // namespace CommonKit
