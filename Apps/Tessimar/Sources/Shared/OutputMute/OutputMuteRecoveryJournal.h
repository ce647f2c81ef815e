#pragma once

#include "OutputMuteRecoveryJournalEntry.h"
#include "OutputMuteRecoveryJournalLock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace OrvoKeyboardHelper {

// The crash-safe record of every output the mute worker owes its original mute state: read and checked
// on every call, set aside whole when it cannot be trusted, replaced durably (flushed temporary file,
// rename, flushed folder) on every change. The mute workers of both programs share it: each call holds the
// journal's lock, which a worker also holds through a stretch of calls and output changes (hold()). One
// thread calls one journal, one call at a time; calls block, also while the other program holds the lock,
// up to the lock's patience.
class OutputMuteRecoveryJournal {
public:
    using Entry = OutputMuteRecoveryJournalEntry;
    using Phase = OutputMuteRecoveryJournalEntry::Phase;

    struct Snapshot {
        QList<Entry> entries;        // canonical order
        QStringList quarantinePaths; // sorted by file name
        // Evidence nobody can act on: an unreadable journal set aside, or an entry without a route.
        bool blocksProtectedCapture() const;
    };

    // The file-system calls of a durable write, and the folder listing that finds quarantined journals,
    // replaceable so tests can fail each step or change the folder between two of them. Each call answers
    // as its POSIX namesake (-1 with errno on failure).
    struct SystemCalls {
        std::function<int(const char* path, int flags, mode_t mode)> open;
        std::function<int(int fd, mode_t mode)> fchmod;
        std::function<ssize_t(int fd, const char* bytes, size_t count)> write;
        std::function<int(int fd)> fsync;
        std::function<int(int fd)> close;
        std::function<int(const char* from, const char* to)> rename;
        // The names in `directory` that begin with `prefix`; nothing for a folder that cannot be read.
        std::function<std::optional<QStringList>(const QString& directory, const QString& prefix)> listNames;

        static SystemCalls live();
    };

    inline static const QString fileName = QStringLiteral("output-mute-recovery.json");
    inline static const QString quarantinePrefix = QStringLiteral("output-mute-recovery.quarantine-");
    inline static const QString temporaryPrefix = QStringLiteral(".output-mute-recovery.json.tmp-");

    // "$XDG_DATA_HOME/<base identifier>/AudioRecovery"; throws applicationSupportUnavailable when there
    // is no per-user data folder. Touches no file.
    static QString defaultDirectory();
    explicit OutputMuteRecoveryJournal(QString directory, SystemCalls systemCalls = SystemCalls::live());

    QString directoryPath() const { return m_directory; }
    QString journalPath() const;

    // The journal's lock for a stretch of calls and output changes, held until the result goes; nothing
    // when it cannot be had (each call then tries again, and fails as it would without it).
    std::optional<OutputMuteRecoveryJournalLock::Held> hold();

    Snapshot load();
    // True when load() would find no entry, nothing set aside and nothing to fix: the folder is already
    // owner-only and the journal, if any, is a readable document without entries. Changes nothing; false
    // whenever load() has more to do.
    bool holdsNothing() const;
    // The changes below throw unwritable, leaving the journal as it was, when the disk is full or
    // read-only; on a full disk a change that leaves no entry still succeeds, by removing the journal.
    // Stores the entry in place of any stored one of the same output and profile.
    void upsert(const Entry& entry);
    void remove(const QString& outputUID, RecordingOutputRouteProfile routeProfile);
    void replaceEntries(const QList<Entry>& entries);
    void discardLegacyUIDEvidence();
    void discardQuarantinedEvidence();

private:
    // The lock for one call, the folder secured; nothing when a full or read-only disk cannot take the
    // lock file, where no program can change the journal, so that a read goes on without it. Throws
    // systemCall "lock" when it cannot be had otherwise, also when the other program held it too long.
    std::optional<OutputMuteRecoveryJournalLock::Held> lockForCall();
    // The lock for a change, the folder secured: a disk that is full or read-only throws unwritable.
    OutputMuteRecoveryJournalLock::Held lockForChange();
    // Makes the folder owner-only, creating it when missing; false when it is missing and the disk is
    // read-only: no journal can be there.
    bool ensureSecureDirectory();
    // load() for a change, under its lock: a disk that is full or read-only throws unwritable.
    Snapshot loadForChange();
    QStringList existingQuarantinePaths() const;
    Snapshot quarantineCurrentJournal(QStringList existing);
    void writeEntries(const QList<Entry>& entries);
    void writeAndFullSync(const QByteArray& bytes, const QString& path);
    void atomicReplace(const QString& from, const QString& to);
    void syncDirectory();

    QString m_directory;
    SystemCalls m_calls;
    OutputMuteRecoveryJournalLock m_lock;
};

} // namespace OrvoKeyboardHelper
