#pragma once

#include <CommonAuth/CachedPresignedURL.h>
#include <CommonAuth/PresignCacheScope.h>
#include <CommonAuth/PresignedURLResponse.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/StorageRegion.h>
#include <CommonAuth/TempOSSPresignSource.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace CommonAuth {

// The one pre-signed address the upload client keeps ready. An entry serves a single upload of the scope
// it was obtained for, while it is younger than the validity duration and further than the safety margin
// from its expiry; taking it empties the cache. A clear bumps the generation, so a prefetch under way
// when the configuration changed stores nothing; one prefetch per scope is in flight at a time. The
// client supplies the scope and the fetch (`Planner`), so the cache sends nothing of its own. Logs
// hosts, regions and kinds, never an address. Main thread; owned by the upload client.
class PresignedURLCache final : public QObject {
    Q_OBJECT

public:
    static constexpr double validityDuration = 1800;
    static constexpr double expirySafetyMargin = 120;

    using Clock = std::function<QDateTime()>;
    // A fresh address and where it came from.
    struct Presign {
        PresignedURLResponse presigned;
        TempOSSPresignSource source = TempOSSPresignSource::central;
    };
    // The scope the client's present configuration gives an upload, and the fetch of an address under
    // that same configuration.
    struct Plan {
        PresignCacheScope scope;
        std::function<QCoro::Task<Presign>()> fetch;
    };
    using Planner =
        std::function<QCoro::Task<Plan>(QString contentType, qint64 estimatedSize, StorageRegion region)>;

    PresignedURLCache(RegionDetectionClient& regionClient, Planner planner, Clock clock,
                      bool prefetchAfterSuccessfulUpload, QObject* parent);

    void clear(const QString& reason);
    // The entry when it may serve `scope` now, taken out of the cache either way; `stage` names the
    // caller in the log.
    std::optional<CachedPresignedURL> consume(const PresignCacheScope& scope, const QString& stage);
    // Fills the cache unless it already holds an entry that lives `minimumRequiredLifetime` seconds
    // beyond the safety margin. Never fails towards the caller.
    QCoro::Task<> prefetch(QString contentType, qint64 estimatedSize, double minimumRequiredLifetime);
    // Starts a prefetch on the next turn of the event loop when this cache prefetches after uploads.
    void scheduleAfterUpload(const QString& contentType, qint64 estimatedSize);

    // Why an entry may not serve `scope` at `at`, or nothing when it may.
    static std::optional<QString> rejectionReason(const CachedPresignedURL& entry,
                                                  const PresignCacheScope& scope, const QDateTime& at);

    std::optional<CachedPresignedURL> entry() const { return m_entry; }
    quint64 generation() const { return m_generation; }
    std::optional<PresignCacheScope> inFlightScope() const { return m_inFlightScope; }
    bool prefetchAfterSuccessfulUpload() const { return m_prefetchAfterSuccessfulUpload; }

private:
    QDateTime now() const { return m_now(); }
    double secondsSince(const QDateTime& start) const;

    QPointer<RegionDetectionClient> m_regionClient;
    const Planner m_planner;
    const Clock m_now;
    const bool m_prefetchAfterSuccessfulUpload;
    std::optional<CachedPresignedURL> m_entry;
    quint64 m_generation = 0;
    std::optional<PresignCacheScope> m_inFlightScope;
};

} // namespace CommonAuth
