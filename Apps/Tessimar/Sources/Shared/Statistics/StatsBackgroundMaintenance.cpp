#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Statistics/SharedStatsAggregateFingerprint.h>
#include <Shared/Statistics/StatsAggregates.h>
#include <Shared/Statistics/StatsBackgroundMaintenance.h>
#include <Shared/Statistics/StatsMaintenanceActor.h>

#include <QThreadPool>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory statsBackgroundMaintenanceLog{QStringLiteral("Stats")};

constexpr int recalculationAttempts = 3;

} // namespace

StatsBackgroundMaintenance::StatsBackgroundMaintenance(
    Host& host, const StatsServiceConfiguration& configuration,
    std::shared_ptr<const std::atomic<qint64>> statsMutationGeneration, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_defaults(configuration.defaults)
    , m_lockURL(configuration.statsLockURL)
    , m_now(configuration.now)
    , m_afterAggregation(configuration.afterAggregation)
    , m_statsMutationGeneration(std::move(statsMutationGeneration)) {}

StatsBackgroundMaintenance::~StatsBackgroundMaintenance() {
    m_maintenanceTask.cancel();
}

void StatsBackgroundMaintenance::runBackgroundMaintenance(std::shared_ptr<ModelContainer> container,
                                                          bool needsDurationClamp, bool forceRecalculate,
                                                          ReviewLifetimeSeedEligibility seedEligibility) {
    m_maintenanceTask.cancel();
    const QUuid token = QUuid::createUuid();
    m_maintenanceToken = token;
    m_maintenanceTask =
        CommonKit::launch(this, [self = QPointer<StatsBackgroundMaintenance>(this), token,
                                 container = std::move(container), needsDurationClamp, forceRecalculate,
                                 seedEligibility](CommonKit::CancellationToken cancellation) {
            return maintain(self, token, container, needsDurationClamp, forceRecalculate, seedEligibility,
                            std::move(cancellation));
        });
}

QCoro::Task<> StatsBackgroundMaintenance::maintain(QPointer<StatsBackgroundMaintenance> self, QUuid token,
                                                   std::shared_ptr<ModelContainer> container,
                                                   bool needsDurationClamp, bool forceRecalculate,
                                                   ReviewLifetimeSeedEligibility seedEligibility,
                                                   CommonKit::CancellationToken cancellation) {
    co_await recalculate(self, container, needsDurationClamp, forceRecalculate, seedEligibility,
                         cancellation);
    if (self && self->m_maintenanceToken == token) {
        self->m_maintenanceTask = {};
        self->m_maintenanceToken.reset();
    }
}

QCoro::Task<> StatsBackgroundMaintenance::recalculate(QPointer<StatsBackgroundMaintenance> self,
                                                      std::shared_ptr<ModelContainer> container,
                                                      bool needsDurationClamp, bool forceRecalculate,
                                                      ReviewLifetimeSeedEligibility seedEligibility,
                                                      CommonKit::CancellationToken cancellation) {
    co_await self->m_host.lifetimePreparationFinished();
    if (!self || cancellation.isCancelled())
        co_return;
    QThreadPool& pool = *QThreadPool::globalInstance();
    bool needed = forceRecalculate;
    if (needsDurationClamp) {
        const std::optional<bool> clamped = co_await CommonKit::onWorkerThread(
            pool, [container] { return StatsMaintenanceActor(container).clampStoredRecordDurations(); });
        if (!self)
            co_return;
        if (clamped) {
            self->m_defaults->set(true, StatsMaintenanceActor::clampedStoredDurationsKey);
            needed = needed || *clamped;
        }
    }
    if (cancellation.isCancelled())
        co_return;
    if (!needed) {
        self->m_host.migrateReviewFlagIfNeeded(seedEligibility);
        co_return;
    }
    const std::shared_ptr<CommonSettings::UserDefaults> defaults = self->m_defaults;
    const std::optional<QString> lockURL = self->m_lockURL;
    for (int attempt = 1;; ++attempt) {
        const qint64 generation = self->m_statsMutationGeneration->load();
        co_await self->m_host.lifetimePreparationFinished();
        if (!self)
            co_return;
        const std::optional<SharedStatsAggregateFingerprint> fingerprint = co_await CommonKit::onWorkerThread(
            [defaults, lockURL] { return StatsMaintenanceActor::readFingerprint(*defaults, lockURL); });
        if (!fingerprint)
            co_return;
        const std::optional<StatsAggregates> aggregates = co_await CommonKit::onWorkerThread(
            pool, [container] { return StatsMaintenanceActor(container).computeAggregates(); });
        if (!self || !aggregates)
            co_return;
        if (self->m_afterAggregation)
            co_await self->m_afterAggregation();
        if (!self || cancellation.isCancelled())
            co_return;
        co_await self->m_host.lifetimePreparationFinished();
        if (!self)
            co_return;
        const std::optional<bool> committed = co_await CommonKit::onWorkerThread(
            [defaults, lockURL, currentGeneration = self->m_statsMutationGeneration, generation, fingerprint,
             aggregates, now = self->m_now()] {
                return StatsMaintenanceActor::commitRecalculation(*defaults, lockURL, *currentGeneration,
                                                                  generation, *fingerprint, *aggregates, now);
            });
        if (!self)
            co_return;
        if (committed.value_or(false)) {
            self->m_host.recalculationCommitted(*aggregates);
            self->m_host.migrateReviewFlagIfNeeded(seedEligibility);
            co_return;
        }
        CommonKit::logInfo(QStringLiteral("Stats recalculation raced a foreground or cross-process write; "
                                          "retrying with a fresh snapshot (attempt %1)")
                               .arg(attempt),
                           statsBackgroundMaintenanceLog);
        if (attempt == recalculationAttempts || cancellation.isCancelled())
            co_return;
    }
}

} // namespace OrvoKeyboard
