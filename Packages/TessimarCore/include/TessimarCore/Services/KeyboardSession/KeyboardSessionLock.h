#pragma once

#include <CommonKit/FileLock.h>
#include <TessimarCore/Services/KeyboardSession/CaptureControlLockAcquisition.h>

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// One of the keyboard session store's two locks: an in-process mutex for the threads of this process and an
// exclusive flock on a lock file in the group container for the other process. A lock file that could not
// be opened at set-up (or no container) leaves the lock unusable for the life of the process: every body
// then gives its not-obtained result. Not recursive: a body never takes the same lock again.
class KeyboardSessionLock {
public:
    // `name` completes the log lines ("capture-control", "Orvo Echo state"). `lockFile` is nothing when the
    // container was not found.
    KeyboardSessionLock(const QString& name, const std::optional<QString>& lockFile,
                        std::shared_ptr<CommonSettings::UserDefaults> defaults);

    // Takes both layers, synchronizes the defaults suite (so the body reads the other process's last writes),
    // runs `body` and releases the file lock, then the mutex. Nothing, without running the body, when the
    // lock is unusable, fails (logged), or is busy under `nonBlocking` (not logged).
    template <typename Body>
    std::optional<std::invoke_result_t<Body&>> run(CaptureControlLockAcquisition acquisition, Body&& body) {
        std::unique_lock inProcess(m_mutex, std::defer_lock);
        if (acquisition == CaptureControlLockAcquisition::blocking)
            inProcess.lock();
        else if (!inProcess.try_lock())
            return std::nullopt;
        // Declared after the mutex guard, so the file lock is released first.
        const std::optional<CommonKit::FileLock> fileLock = acquireFile(acquisition);
        if (!fileLock)
            return std::nullopt;
        synchronizeDefaults();
        return body();
    }

private:
    std::optional<CommonKit::FileLock> acquireFile(CaptureControlLockAcquisition acquisition);
    void synchronizeDefaults();

    const QString m_name;
    std::optional<QString> m_lockFile;
    const std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::mutex m_mutex;
};

} // namespace TessimarCore
