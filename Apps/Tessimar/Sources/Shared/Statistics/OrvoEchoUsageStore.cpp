#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Statistics/OrvoEchoUsageStore.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <thread>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory orvoEchoUsageStoreLog{QStringLiteral("OrvoEchoUsage")};

constexpr qint64 receiptLifetimeSeconds = 86400;
constexpr qsizetype receiptLimit = 512;
constexpr qint64 markerLifetimeSeconds = 604800;

// Reads only "version", whatever else the object holds.
struct VersionEnvelope {
    qint64 version = 0;
    static VersionEnvelope read(const TessimarCore::RecordJsonReader& reader) {
        return {reader.integer("version")};
    }
};

} // namespace

OrvoEchoUsageStore::LockClock OrvoEchoUsageStore::LockClock::system() {
    return {
        [] { return std::chrono::steady_clock::now().time_since_epoch(); },
        [](std::chrono::microseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

OrvoEchoUsageStore::OrvoEchoUsageStore(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                       std::optional<QString> lockURL, double lockTimeout,
                                       quint32 lockRetryIntervalMicroseconds, LockClock lockClock)
    : m_defaults(std::move(defaults))
    , m_lockURL(std::move(lockURL))
    , m_lockTimeout(lockTimeout)
    , m_lockRetryIntervalMicroseconds(lockRetryIntervalMicroseconds)
    , m_lockClock(std::move(lockClock)) {}

OrvoEchoUsageStore::StoredSnapshot OrvoEchoUsageStore::storedSnapshot() const {
    const std::optional<QByteArray> bytes = m_defaults->data(snapshotKey);
    if (!bytes)
        return {StoredSnapshot::Kind::missing, {}, {}};
    if (bytes->size() > persistenceBudget)
        return {StoredSnapshot::Kind::oversized, {}, {}};
    const std::optional<VersionEnvelope> envelope = TessimarCore::decodeRecord<VersionEnvelope>(*bytes);
    if (!envelope)
        return {StoredSnapshot::Kind::corrupt, {}, *bytes};
    if (envelope->version != 1)
        return {StoredSnapshot::Kind::unsupportedVersion, {}, {}};
    const std::optional<OrvoEchoUsageSnapshot> snapshot =
        TessimarCore::decodeRecord<OrvoEchoUsageSnapshot>(*bytes);
    if (!snapshot)
        return {StoredSnapshot::Kind::corrupt, {}, *bytes};
    return {StoredSnapshot::Kind::current, *snapshot, {}};
}

OrvoEchoUsageSnapshot OrvoEchoUsageStore::sanitized(const OrvoEchoUsageSnapshot& snapshot,
                                                    const QDateTime& now) {
    OrvoEchoUsageSnapshot clean = snapshot;
    clean.replyCount = std::max<qint64>(clean.replyCount, 0);
    clean.replyWordCount = std::max<qint64>(clean.replyWordCount, 0);
    const QDateTime cutoff = now.addSecs(-receiptLifetimeSeconds);
    clean.recentTurnReceipts.removeIf(
        [&](const OrvoEchoUsageReceipt& receipt) { return receipt.recordedAt < cutoff; });
    if (clean.recentTurnReceipts.size() > receiptLimit)
        clean.recentTurnReceipts.remove(0, clean.recentTurnReceipts.size() - receiptLimit);
    return clean;
}

bool OrvoEchoUsageStore::prepareLockDirectory(const QString& lockURL) {
    return QDir().mkpath(QFileInfo(lockURL).absolutePath());
}

OrvoEchoUsageStore::LockAcquisition OrvoEchoUsageStore::acquireExclusiveLock() const {
    if (!m_lockURL) {
        CommonKit::logWarning(QStringLiteral("Orvo Echo usage lock is unavailable"), orvoEchoUsageStoreLog);
        return {};
    }
    if (!prepareLockDirectory(*m_lockURL)) {
        CommonKit::logWarning(QStringLiteral("Orvo Echo usage lock directory could not be created"),
                              orvoEchoUsageStoreLog);
        return {};
    }
    const auto deadline = m_lockClock.uptime() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::duration<double>(m_lockTimeout));
    for (;;) {
        try {
            if (std::optional<CommonKit::FileLock> lock =
                    CommonKit::FileLock::acquire(*m_lockURL, CommonKit::FileLock::Wait::nonBlocking))
                return {LockAcquisition::Kind::acquired, std::move(lock)};
        } catch (const CommonKit::FileLockError& error) {
            CommonKit::logWarning(error.code() == CommonKit::FileLockError::Code::openFailed
                                      ? QStringLiteral("Orvo Echo usage lock could not be opened")
                                      : QStringLiteral("Orvo Echo usage lock failed"),
                                  orvoEchoUsageStoreLog);
            return {};
        }
        // Another holder: tried again until the time-out has passed, then the pass is skipped quietly.
        if (m_lockClock.uptime() >= deadline)
            return {LockAcquisition::Kind::busy, std::nullopt};
        m_lockClock.sleep(std::chrono::microseconds(m_lockRetryIntervalMicroseconds));
    }
}

bool OrvoEchoUsageStore::removeExpiredCorruptionMarker(const QDateTime& now) {
    const std::optional<QByteArray> bytes = m_defaults->data(corruptionMarkerKey);
    if (!bytes)
        return false;
    const std::optional<OrvoEchoUsageCorruptionMarker> marker =
        TessimarCore::decodeRecord<OrvoEchoUsageCorruptionMarker>(*bytes);
    if (!marker || marker->expiresAt > now)
        return false;
    m_defaults->removeObject(corruptionMarkerKey);
    return true;
}

void OrvoEchoUsageStore::persistCorruptionMarker(const QByteArray& corrupt, const QDateTime& now) {
    const OrvoEchoUsageCorruptionMarker marker{now, now.addSecs(markerLifetimeSeconds),
                                               std::min<qint64>(corrupt.size(), persistenceBudget + 1)};
    if (const std::optional<QByteArray> bytes = TessimarCore::encodeRecord(marker))
        m_defaults->set(*bytes, corruptionMarkerKey);
}

std::optional<OrvoEchoUsageSnapshot> OrvoEchoUsageStore::persist(OrvoEchoUsageSnapshot snapshot,
                                                                 bool advancingRevision) {
    if (advancingRevision) {
        if (snapshot.revision == std::numeric_limits<quint64>::max()) {
            snapshot.generation = QUuid::createUuid();
            snapshot.revision = 1;
        } else {
            ++snapshot.revision;
        }
    }
    const std::optional<QByteArray> bytes = TessimarCore::encodeRecord(snapshot);
    if (!bytes || bytes->size() > persistenceBudget) {
        CommonKit::logWarning(QStringLiteral("Orvo Echo usage snapshot exceeded its persistence budget"),
                              orvoEchoUsageStoreLog);
        return std::nullopt;
    }
    m_defaults->set(*bytes, snapshotKey);
    m_defaults->synchronize();
    return snapshot;
}

std::optional<OrvoEchoUsageSnapshot> OrvoEchoUsageStore::maintain(const std::function<QDateTime()>& now) {
    const LockAcquisition lock = acquireExclusiveLock();
    if (lock.kind != LockAcquisition::Kind::acquired)
        return std::nullopt;
    const QDateTime current = now();
    m_defaults->synchronize();
    const bool removedMarker = removeExpiredCorruptionMarker(current);
    const StoredSnapshot stored = storedSnapshot();
    if (stored.kind == StoredSnapshot::Kind::corrupt) {
        persistCorruptionMarker(stored.bytes, current);
        return persist(OrvoEchoUsageSnapshot::fresh(), false);
    }
    if (stored.kind == StoredSnapshot::Kind::current) {
        OrvoEchoUsageSnapshot clean = sanitized(stored.snapshot, current);
        if (!(clean == stored.snapshot))
            return persist(std::move(clean), true);
        if (removedMarker)
            m_defaults->synchronize();
        return clean;
    }
    // Missing, of another version or over the budget: left untouched for whichever writer understands it.
    if (removedMarker)
        m_defaults->synchronize();
    return OrvoEchoUsageSnapshot::unavailable();
}

OrvoEchoUsageStore::RecordResult OrvoEchoUsageStore::record(const QUuid& turnID, qint64 wordCount,
                                                            const std::function<QDateTime()>& now) {
    const LockAcquisition lock = acquireExclusiveLock();
    if (lock.kind != LockAcquisition::Kind::acquired)
        return {};
    const QDateTime current = now();
    m_defaults->synchronize();
    const StoredSnapshot stored = storedSnapshot();
    OrvoEchoUsageSnapshot snapshot;
    switch (stored.kind) {
    case StoredSnapshot::Kind::current:
        snapshot = stored.snapshot;
        break;
    case StoredSnapshot::Kind::missing:
        snapshot = OrvoEchoUsageSnapshot::fresh();
        break;
    case StoredSnapshot::Kind::corrupt:
        persistCorruptionMarker(stored.bytes, current);
        snapshot = OrvoEchoUsageSnapshot::fresh();
        break;
    case StoredSnapshot::Kind::unsupportedVersion:
    case StoredSnapshot::Kind::oversized:
        // Left for whichever writer understands it.
        return {};
    }
    const bool counted =
        std::any_of(snapshot.recentTurnReceipts.cbegin(), snapshot.recentTurnReceipts.cend(),
                    [&](const OrvoEchoUsageReceipt& receipt) { return receipt.turnID == turnID; });
    if (counted)
        return {snapshot, false};
    // Counts that would pass the 64-bit range stay at its end.
    const auto add = [](qint64 total, qint64 more) {
        qint64 sum = 0;
        return __builtin_add_overflow(std::max<qint64>(total, 0), more, &sum)
                   ? std::numeric_limits<qint64>::max()
                   : sum;
    };
    snapshot.replyCount = add(snapshot.replyCount, 1);
    snapshot.replyWordCount = add(snapshot.replyWordCount, std::max<qint64>(wordCount, 0));
    snapshot.recentTurnReceipts.append({turnID, current});
    const std::optional<OrvoEchoUsageSnapshot> written = persist(sanitized(snapshot, current), true);
    return {written, written.has_value()};
}

} // namespace OrvoKeyboard
