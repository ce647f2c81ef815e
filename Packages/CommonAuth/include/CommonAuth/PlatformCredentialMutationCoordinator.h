#pragma once

#include <CommonAuth/PlatformCredentialCoordinationError.h>
#include <CommonKit/FileLock.h>

#include <QString>

#include <mutex>
#include <optional>
#include <utility>

namespace CommonAuth {

// Serialises changes of state both programs share (the platform credential, the incident journal): an
// in-process mutex orders this process's threads, then an exclusive flock on the lock file orders the two
// programs. Without a lock file it is the in-process lock alone. The file (mode 0600) is opened and
// locked anew for every call and released on every path; an interrupted wait is retried.
class PlatformCredentialMutationCoordinator {
public:
    explicit PlatformCredentialMutationCoordinator(std::optional<QString> lockPath = std::nullopt)
        : m_lockPath(std::move(lockPath)) {}
    PlatformCredentialMutationCoordinator(const PlatformCredentialMutationCoordinator&) = delete;
    PlatformCredentialMutationCoordinator& operator=(const PlatformCredentialMutationCoordinator&) = delete;

    const std::optional<QString>& lockPath() const { return m_lockPath; }

    // Runs `body` under both locks and returns its value; its exceptions pass through after both locks
    // are released. Throws PlatformCredentialCoordinationError, without running `body`, when the lock file
    // cannot be opened or locked. `body` must not call back into this coordinator.
    template <typename Body>
    auto withLock(Body&& body) -> decltype(body()) {
        std::lock_guard processLock(m_processLock);
        std::optional<CommonKit::FileLock> fileLock;
        if (m_lockPath)
            fileLock = acquireFileLock(*m_lockPath);
        return body();
    }

private:
    static CommonKit::FileLock acquireFileLock(const QString& path);

    const std::optional<QString> m_lockPath;
    std::mutex m_processLock;
};

} // namespace CommonAuth
