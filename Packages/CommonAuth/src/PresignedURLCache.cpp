#include <CommonAuth/PresignedURLCache.h>
#include <CommonAuth/TempOSSLogFields.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace CommonAuth {

namespace {

using Log = TempOSSLogFields;

QString ageText(const CachedPresignedURL& entry, const QDateTime& at) {
    return Log::milliseconds(std::max(0.0, double(entry.cachedAt.msecsTo(at)) / 1000.0));
}

} // namespace

PresignedURLCache::PresignedURLCache(RegionDetectionClient& regionClient, Planner planner, Clock clock,
                                     bool prefetchAfterSuccessfulUpload, QObject* parent)
    : QObject(parent)
    , m_regionClient(&regionClient)
    , m_planner(std::move(planner))
    , m_now(std::move(clock))
    , m_prefetchAfterSuccessfulUpload(prefetchAfterSuccessfulUpload) {}

double PresignedURLCache::secondsSince(const QDateTime& start) const {
    return double(start.msecsTo(now())) / 1000.0;
}

std::optional<QString> PresignedURLCache::rejectionReason(const CachedPresignedURL& entry,
                                                          const PresignCacheScope& scope,
                                                          const QDateTime& at) {
    if (!(entry.scope == scope))
        return QStringLiteral("scope_mismatch");
    if (double(entry.cachedAt.msecsTo(at)) / 1000.0 >= validityDuration)
        return QStringLiteral("age_expired");
    if (entry.remainingLifetime(at) <= expirySafetyMargin)
        return QStringLiteral("expiry_unsafe");
    return std::nullopt;
}

void PresignedURLCache::clear(const QString& reason) {
    m_entry.reset();
    m_inFlightScope.reset();
    ++m_generation;
    CommonKit::logDebug(QStringLiteral("Presign cache cleared stage=clear reason=") +
                            Log::sanitizeLogField(reason) + QStringLiteral(" generation=") +
                            QString::number(m_generation),
                        Log::category());
}

std::optional<CachedPresignedURL> PresignedURLCache::consume(const PresignCacheScope& scope,
                                                             const QString& stage) {
    const QDateTime at = now();
    const QString where = QStringLiteral(" region=") + Log::region(scope.storageRegion) +
                          QStringLiteral(" content_type=") + Log::sanitizeLogField(scope.contentType);
    if (!m_entry) {
        CommonKit::logDebug(QStringLiteral("Presign cache miss stage=") + stage +
                                QStringLiteral(" reason=empty") + where,
                            Log::category());
        return std::nullopt;
    }
    const CachedPresignedURL entry = *std::exchange(m_entry, std::nullopt);
    if (const auto reason = rejectionReason(entry, scope, at)) {
        CommonKit::logDebug(QStringLiteral("Presign cache miss stage=") + stage + QStringLiteral(" reason=") +
                                *reason + QStringLiteral(" age_ms=") + ageText(entry, at) + where,
                            Log::category());
        return std::nullopt;
    }
    return entry;
}

QCoro::Task<> PresignedURLCache::prefetch(QString contentType, qint64 estimatedSize,
                                          double minimumRequiredLifetime) {
    const QDateTime started = now();
    const quint64 generation = m_generation;
    if (!m_regionClient)
        co_return;
    const StorageRegion region = m_regionClient->currentRegion();
    m_regionClient->refreshInBackground();
    const QString regionField = QStringLiteral(" region=") + Log::region(region);
    const QString contentField = QStringLiteral(" content_type=") + Log::sanitizeLogField(contentType);
    const auto logFailure = [this, &regionField, &started](const std::exception_ptr& error) {
        CommonKit::logWarning(QStringLiteral("Presign prefetch failed stage=prefetch") + regionField +
                                  QStringLiteral(" elapsed_ms=") + Log::milliseconds(secondsSince(started)) +
                                  QStringLiteral(" error=") + Log::privacySafeErrorSummary(error),
                              Log::category());
    };
    QPointer<PresignedURLCache> self(this);

    std::optional<Plan> plan;
    try {
        plan = co_await m_planner(contentType, estimatedSize, region);
    } catch (...) {
        if (self)
            logFailure(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    if (m_generation != generation) {
        CommonKit::logDebug(
            QStringLiteral("Presign prefetch discarded stage=prefetch reason=cache_cleared_before_request") +
                regionField,
            Log::category());
        co_return;
    }

    const QDateTime at = now();
    if (!m_entry) {
        CommonKit::logDebug(QStringLiteral("Presign cache miss stage=prefetch reason=empty") + regionField +
                                contentField,
                            Log::category());
    } else {
        const CachedPresignedURL& entry = *m_entry;
        const QString age = ageText(entry, at);
        if (const auto reason = rejectionReason(entry, plan->scope, at)) {
            m_entry.reset();
            CommonKit::logDebug(QStringLiteral("Presign cache miss stage=prefetch reason=") + *reason +
                                    QStringLiteral(" age_ms=") + age + regionField + contentField,
                                Log::category());
        } else {
            const double required = std::isnan(minimumRequiredLifetime) || minimumRequiredLifetime < 0
                                        ? 0
                                        : minimumRequiredLifetime;
            const double remaining = entry.remainingLifetime(at);
            if (remaining >= required + expirySafetyMargin) {
                CommonKit::logDebug(QStringLiteral("Presign cache hit stage=prefetch age_ms=") + age +
                                        QStringLiteral(" expires_in_s=") + Log::wholeSeconds(remaining) +
                                        regionField + contentField,
                                    Log::category());
                co_return;
            }
            CommonKit::logDebug(
                QStringLiteral(
                    "Presign cache refresh stage=prefetch reason=remaining_lifetime_below_required_lifetime "
                    "age_ms=") +
                    age + QStringLiteral(" expires_in_s=") + Log::wholeSeconds(remaining) +
                    QStringLiteral(" required_lifetime_s=") + Log::wholeSeconds(required) +
                    QStringLiteral(" safety_margin_s=") + Log::wholeSeconds(expirySafetyMargin) +
                    QStringLiteral(" minimum_reusable_lifetime_s=") +
                    Log::wholeSeconds(required + expirySafetyMargin) + regionField + contentField,
                Log::category());
        }
    }

    if (m_inFlightScope && *m_inFlightScope == plan->scope) {
        CommonKit::logDebug(QStringLiteral("Presign prefetch skipped stage=prefetch reason=in_flight") +
                                regionField + contentField,
                            Log::category());
        co_return;
    }
    const PresignCacheScope scope = plan->scope;
    m_inFlightScope = scope;
    const QDateTime requestStarted = now();
    std::optional<Presign> fetched;
    try {
        fetched = co_await plan->fetch();
    } catch (...) {
        if (!self)
            co_return;
        if (m_inFlightScope == scope)
            m_inFlightScope.reset();
        logFailure(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    const QString requestTime = Log::milliseconds(secondsSince(requestStarted));
    const CachedPresignedURL entry{fetched->presigned, now(), scope, fetched->source};
    const bool stillOurs = m_inFlightScope == scope;
    if (stillOurs)
        m_inFlightScope.reset();
    if (m_generation != generation || !stillOurs) {
        CommonKit::logDebug(QStringLiteral("Presign prefetch discarded stage=prefetch reason=cache_cleared") +
                                regionField + QStringLiteral(" request_ms=") + requestTime,
                            Log::category());
        co_return;
    }
    if (rejectionReason(entry, scope, now())) {
        CommonKit::logWarning(
            QStringLiteral("Presign prefetch discarded stage=prefetch reason=expiry_unsafe") + regionField +
                QStringLiteral(" request_ms=") + requestTime,
            Log::category());
        co_return;
    }
    m_entry = entry;
    CommonKit::logDebug(QStringLiteral("Presign prefetch completed stage=prefetch") + regionField +
                            QStringLiteral(" request_ms=") + requestTime + QStringLiteral(" expires_in_s=") +
                            Log::wholeSeconds(entry.remainingLifetime(now())),
                        Log::category());
}

void PresignedURLCache::scheduleAfterUpload(const QString& contentType, qint64 estimatedSize) {
    if (!m_prefetchAfterSuccessfulUpload)
        return;
    QPointer<PresignedURLCache> self(this);
    CommonKit::launch(this,
                      [self, contentType, estimatedSize](CommonKit::CancellationToken) -> QCoro::Task<> {
                          if (self)
                              co_await self->prefetch(contentType, estimatedSize, 0);
                      });
}

} // namespace CommonAuth
