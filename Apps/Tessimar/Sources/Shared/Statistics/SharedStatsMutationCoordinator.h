#pragma once

#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>

#include <QString>

#include <optional>
#include <utility>

namespace OrvoKeyboard {

// The cross-process statistics transaction: both programs change the usage counters and the lifetime
// totals only while they hold the exclusive lock on "stats-mutation.lock", so neither overwrites the
// other's change. A body never starts another transaction.
class SharedStatsMutationCoordinator {
public:
    // "stats-mutation.lock" in the folder of the shared database.
    static QString defaultLockURL();

    // Runs `body` holding the lock on `lockURL` (the default lock when nothing is given) and releases it on
    // every path. Throws SharedStatsMutationError when the lock's folder cannot be created or the lock
    // cannot be opened or taken, and whatever `body` throws.
    template <typename Body>
    static auto performFileLocked(const std::optional<QString>& lockURL, Body&& body) {
        const CommonKit::FileLock lock = acquire(lockURL);
        return std::forward<Body>(body)();
    }

    // performFileLocked() when the lock is free at once; nothing, without running `body`, while another
    // holder has it.
    template <typename Body>
    static auto tryPerformFileLocked(const std::optional<QString>& lockURL, Body&& body)
        -> std::optional<decltype(body())> {
        const std::optional<CommonKit::FileLock> lock =
            acquire(lockURL, CommonKit::FileLock::Wait::nonBlocking);
        if (!lock)
            return std::nullopt;
        return std::forward<Body>(body)();
    }

    // The same, with `defaults` re-read before the body, so that it sees every counter the other program
    // committed, and again after it succeeded.
    template <typename Body>
    static auto performThrowing(CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
                                Body&& body) {
        return performFileLocked(lockURL, [&defaults, &body] {
            defaults.synchronize();
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                defaults.synchronize();
            } else {
                auto result = body();
                defaults.synchronize();
                return result;
            }
        });
    }

    // performThrowing() that never throws: the body's value, or nothing after logging the failure
    // ("Shared stats transaction failed: ").
    template <typename Body>
    static auto perform(CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
                        Body&& body) -> std::optional<decltype(body())> {
        try {
            return performThrowing(defaults, lockURL, std::forward<Body>(body));
        } catch (const std::exception& error) {
            logTransactionFailure(error);
            return std::nullopt;
        }
    }

private:
    static void logTransactionFailure(const std::exception& error);
    static CommonKit::FileLock acquire(const std::optional<QString>& lockURL);
    // Nothing when the lock is not to be had without waiting for it.
    static std::optional<CommonKit::FileLock> acquire(const std::optional<QString>& lockURL,
                                                      CommonKit::FileLock::Wait wait);
};

} // namespace OrvoKeyboard
