#pragma once

#include <QByteArray>
#include <QString>
#include <QThreadPool>

namespace CommonSettings {

// A new version of a file, written beside it and synced to the disk, that replaces the file in one step
// once put in place: a reader sees the old version or the new one, never a part of either. A version never
// put in place leaves nothing behind. As with QSaveFile, a symbolic link is written through to its target,
// the target keeps its permissions (a new file gets the usual ones), and a target that exists but may not
// be written is refused.
class FileReplacement {
public:
    // Writes and syncs the new version. Throws UserDefaultsError (unwritable).
    FileReplacement(const QString& path, QByteArray bytes);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const QByteArray& bytes() const { return m_bytes; }

    // Replaces the file with this version; once only. Throws UserDefaultsError (unwritable).
    void putInPlace();

    // The threads that write versions ahead of time and let replaced ones go. Their work never waits for
    // a lock, so a writer holding one may wait for it; work on the shared pools might be waiting for that
    // very lock and keep it from starting.
    static QThreadPool& workers();

private:
    // Closes the new version and removes the name it has beside the target, if any.
    void discard() noexcept;

    QByteArray m_target; // the file replaced, past any symbolic links
    QByteArray m_bytes;
    int m_descriptor = -1;  // the new version, open until put in place
    QByteArray m_namedCopy; // its name beside the target, where the file system has no unnamed files
    bool m_targetExists = false;
};

} // namespace CommonSettings
