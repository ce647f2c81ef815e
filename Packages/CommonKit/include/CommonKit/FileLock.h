#pragma once

#include <CommonKit/Error.h>

#include <QString>

#include <chrono>
#include <optional>

namespace CommonKit {

class FileLockError : public Error {
public:
    enum class Code { openFailed, lockFailed };
    FileLockError(Code code, int systemError)
        : m_code(code)
        , m_systemError(systemError) {}

    Code code() const { return m_code; }
    int systemError() const { return m_systemError; }
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    Code m_code;
    int m_systemError;
};

// An exclusive advisory lock (flock) on a file shared between processes. The file is created with mode
// 0600; an interrupted wait is retried; the lock is released and the file closed when the object dies or
// release() is called, whichever comes first.
class FileLock {
public:
    enum class Wait { blocking, nonBlocking };

    // The held lock; nothing when `wait` is nonBlocking and another holder has it.
    // Throws FileLockError when the file cannot be opened or locked.
    static std::optional<FileLock> acquire(const QString& path, Wait wait = Wait::blocking);
    // The held lock, waited for up to `patience`; nothing when another holder still has it then, so that
    // a holder that stopped never stops the caller. Throws FileLockError as above.
    static std::optional<FileLock> acquire(const QString& path, std::chrono::milliseconds patience);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool isHeld() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    void release();

private:
    FileLock(int fd, QString path);

    int m_fd = -1;
    QString m_path;
};

} // namespace CommonKit
