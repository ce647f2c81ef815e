#pragma once

#include <CommonKit/FileLock.h>
#include <Shared/Statistics/OrvoEchoUsageCorruptionMarker.h>
#include <Shared/Statistics/OrvoEchoUsageSnapshot.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

// The echo assistant's reply usage in the shared settings: one bounded JSON value with receipts of the
// turns already counted, and a marker left for seven days when a corrupt value was reset. Every change
// happens under "orvo_echo_usage.lock", taken without waiting and tried again every few milliseconds for
// a short while; a pass that cannot get it is skipped. Used on one thread at a time (the worker's).
class OrvoEchoUsageStore {
public:
    static inline const QString snapshotKey = QStringLiteral("stats.orvoEcho.usage.v1");
    static inline const QString corruptionMarkerKey = QStringLiteral("stats.orvoEcho.usage.corruption.v1");
    static inline const QString lockFileName = QStringLiteral("orvo_echo_usage.lock");
    // Stored and encoded values above this many bytes are neither read nor written.
    static constexpr qsizetype persistenceBudget = 65536;
    // The generation of the unavailable snapshot.
    static inline const QUuid unavailableGeneration{};

    // The monotonic clock and the pause between lock attempts.
    struct LockClock {
        std::function<std::chrono::nanoseconds()> uptime;
        std::function<void(std::chrono::microseconds)> sleep;
        static LockClock system();
    };

    // What the snapshot key holds.
    struct StoredSnapshot {
        enum class Kind { current, corrupt, missing, unsupportedVersion, oversized };
        Kind kind = Kind::missing;
        // `current` only.
        OrvoEchoUsageSnapshot snapshot;
        // The raw bytes of a `corrupt` value.
        QByteArray bytes;
    };

    // The lock taken (held until the object goes), another holder past the time-out, or no lock at all.
    struct LockAcquisition {
        enum class Kind { acquired, busy, failed };
        Kind kind = Kind::failed;
        std::optional<CommonKit::FileLock> lock;
    };

    // What a recording did.
    struct RecordResult {
        // The stored value afterwards; none when the lock was not taken or the value could not be written.
        std::optional<OrvoEchoUsageSnapshot> snapshot;
        // Whether this call counted the turn (false when it was counted before, or on failure).
        bool counted = false;
    };

    // `lockURL`: the lock file; none leaves the store without a lock, so it changes nothing.
    OrvoEchoUsageStore(std::shared_ptr<CommonSettings::UserDefaults> defaults, std::optional<QString> lockURL,
                       double lockTimeout = 0.25, quint32 lockRetryIntervalMicroseconds = 5000,
                       LockClock lockClock = LockClock::system());

    const std::optional<QString>& lockURL() const { return m_lockURL; }

    // One maintenance pass under the lock: a corrupt value is replaced by a fresh one (with a marker), a
    // current one is clamped and trimmed and written only when that changed it, an expired marker goes.
    // The snapshot afterwards (the unavailable one when nothing readable is stored); none when the lock was
    // not taken or the repaired value could not be written. `now` is read once.
    std::optional<OrvoEchoUsageSnapshot> maintain(const std::function<QDateTime()>& now);
    // Counts the reply of `turnID` with `wordCount` words unless a receipt shows it counted already, under
    // the same lock and budget as the maintenance, leaving a value it accepts unchanged.
    RecordResult record(const QUuid& turnID, qint64 wordCount, const std::function<QDateTime()>& now);

    // Reads without the lock.
    StoredSnapshot storedSnapshot() const;
    // Counts below 0 become 0; receipts older than a day go (one exactly a day old stays), and of the
    // rest the newest 512 stay in order.
    static OrvoEchoUsageSnapshot sanitized(const OrvoEchoUsageSnapshot& snapshot, const QDateTime& now);

    LockAcquisition acquireExclusiveLock() const;
    // Creates the folder of the lock file; false when it cannot.
    static bool prepareLockDirectory(const QString& lockURL);
    // True when it removed a marker whose expiry has come; an undecodable marker stays.
    bool removeExpiredCorruptionMarker(const QDateTime& now);
    void persistCorruptionMarker(const QByteArray& corrupt, const QDateTime& now);
    // Writes `snapshot` (with the revision advanced first when asked) and synchronises; what was written,
    // or none when it does not fit the budget.
    std::optional<OrvoEchoUsageSnapshot> persist(OrvoEchoUsageSnapshot snapshot, bool advancingRevision);

private:
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::optional<QString> m_lockURL;
    double m_lockTimeout;
    quint32 m_lockRetryIntervalMicroseconds;
    LockClock m_lockClock;
};

} // namespace OrvoKeyboard
