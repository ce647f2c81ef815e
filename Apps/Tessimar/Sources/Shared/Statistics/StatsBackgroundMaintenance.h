#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/Statistics/ReviewLifetimeSeedEligibility.h>
#include <Shared/Statistics/StatsServiceConfiguration.h>

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ModelContainer;
struct StatsAggregates;

// The statistics service's background maintenance, started by its configuration: the one-time repair of
// stored durations, then a recalculation of the counters from the whole history, committed only when
// neither a deletion or refresh here nor a commit of the other program changed them meanwhile (at most
// three attempts), and at the end the review migration. Never overlaps a lifetime preparation. The clamp
// and the aggregation run on the thread pool, the two short transactions on worker threads. Owns the
// maintenance task and its token.
class StatsBackgroundMaintenance : public QObject {
    Q_OBJECT

public:
    // What the part needs of its statistics service.
    class Host {
    public:
        // Ends once no lifetime preparation runs, one started meanwhile included.
        virtual QCoro::Task<> lifetimePreparationFinished() = 0;
        // The recalculated counters were committed: publish and announce them.
        virtual void recalculationCommitted(const StatsAggregates& aggregates) = 0;
        virtual void
        migrateReviewFlagIfNeeded(std::optional<ReviewLifetimeSeedEligibility> seedEligibility) = 0;

    protected:
        ~Host() = default;
    };

    // `statsMutationGeneration` is the service's, raised by every refresh and deletion.
    StatsBackgroundMaintenance(Host& host, const StatsServiceConfiguration& configuration,
                               std::shared_ptr<const std::atomic<qint64>> statsMutationGeneration,
                               QObject* parent = nullptr);
    ~StatsBackgroundMaintenance() override;

    // Cancels a running maintenance and starts a new one over `container`.
    void runBackgroundMaintenance(std::shared_ptr<ModelContainer> container, bool needsDurationClamp,
                                  bool forceRecalculate, ReviewLifetimeSeedEligibility seedEligibility);

    // The running maintenance; an empty handle when none runs.
    CommonKit::TaskHandle maintenanceTask() const { return m_maintenanceTask; }

private:
    static QCoro::Task<> maintain(QPointer<StatsBackgroundMaintenance> self, QUuid token,
                                  std::shared_ptr<ModelContainer> container, bool needsDurationClamp,
                                  bool forceRecalculate, ReviewLifetimeSeedEligibility seedEligibility,
                                  CommonKit::CancellationToken cancellation);
    static QCoro::Task<> recalculate(QPointer<StatsBackgroundMaintenance> self,
                                     std::shared_ptr<ModelContainer> container, bool needsDurationClamp,
                                     bool forceRecalculate, ReviewLifetimeSeedEligibility seedEligibility,
                                     CommonKit::CancellationToken cancellation);

    Host& m_host;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::optional<QString> m_lockURL;
    StatsServiceConfiguration::Now m_now;
    std::function<QCoro::Task<>()> m_afterAggregation;
    std::shared_ptr<const std::atomic<qint64>> m_statsMutationGeneration;

    CommonKit::TaskHandle m_maintenanceTask;
    std::optional<QUuid> m_maintenanceToken;
};

} // namespace OrvoKeyboard
