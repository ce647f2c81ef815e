#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/Statistics/StatsServiceConfiguration.h>

#include <QObject>
#include <QPointer>

#include <memory>

namespace OrvoKeyboard {

class OrvoEchoUsageStore;
class OrvoEchoUsageWorker;
struct OrvoEchoUsageSnapshot;

// The statistics service's echo-assistant usage: it loads the stored value at start, runs a maintenance
// pass on the worker after every configuration and refresh (requests made during a pass give exactly one
// more pass), and shows the reply totals of the newest result in the service's counters. Owns the store,
// the worker and the maintenance task.
class OrvoEchoUsageMaintenance : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 appliedOrvoEchoUsageTransactionSequence READ appliedOrvoEchoUsageTransactionSequence
                   NOTIFY appliedOrvoEchoUsageTransactionSequenceChanged)
    Q_PROPERTY(bool orvoEchoUsageMaintenanceNeedsAnotherPass READ orvoEchoUsageMaintenanceNeedsAnotherPass
                   NOTIFY orvoEchoUsageMaintenanceNeedsAnotherPassChanged)

public:
    // What the part needs of its statistics service.
    class Host {
    public:
        // Shows the replies and their words (the service's counters).
        virtual void showOrvoEchoUsage(qint64 replyCount, qint64 replyWordCount) = 0;

    protected:
        ~Host() = default;
    };

    // The lock lies beside the statistics lock, or beside the shared database when there is none.
    OrvoEchoUsageMaintenance(Host& host, const StatsServiceConfiguration& configuration,
                             QObject* parent = nullptr);
    ~OrvoEchoUsageMaintenance() override;

    // The stored value as it is, sanitised, without the lock; the unavailable one for anything unreadable.
    // Writes nothing.
    void loadOrvoEchoUsageFromStore();
    void scheduleOrvoEchoUsageMaintenance();
    // Shows `snapshot` unless a newer result was shown already; an equal sequence is shown again.
    void applyOrvoEchoUsageSnapshot(const OrvoEchoUsageSnapshot& snapshot, quint64 transactionSequence);

    const std::shared_ptr<OrvoEchoUsageStore>& orvoEchoUsageStore() const { return m_orvoEchoUsageStore; }
    const std::shared_ptr<OrvoEchoUsageWorker>& orvoEchoUsageWorker() const { return m_orvoEchoUsageWorker; }
    quint64 appliedOrvoEchoUsageTransactionSequence() const {
        return m_appliedOrvoEchoUsageTransactionSequence;
    }
    // The running passes; an empty handle when none runs.
    CommonKit::TaskHandle orvoEchoUsageMaintenanceTask() const { return m_orvoEchoUsageMaintenanceTask; }
    bool orvoEchoUsageMaintenanceNeedsAnotherPass() const {
        return m_orvoEchoUsageMaintenanceNeedsAnotherPass;
    }

Q_SIGNALS:
    void appliedOrvoEchoUsageTransactionSequenceChanged();
    void orvoEchoUsageMaintenanceNeedsAnotherPassChanged();

private:
    void setNeedsAnotherPass(bool needed);
    static QCoro::Task<> runPasses(QPointer<OrvoEchoUsageMaintenance> self,
                                   std::shared_ptr<OrvoEchoUsageWorker> worker,
                                   CommonKit::CancellationToken cancellation);

    Host& m_host;
    StatsServiceConfiguration::Now m_now;
    std::shared_ptr<OrvoEchoUsageStore> m_orvoEchoUsageStore;
    std::shared_ptr<OrvoEchoUsageWorker> m_orvoEchoUsageWorker;
    quint64 m_appliedOrvoEchoUsageTransactionSequence = 0;
    CommonKit::TaskHandle m_orvoEchoUsageMaintenanceTask;
    bool m_orvoEchoUsageMaintenanceNeedsAnotherPass = false;
};

} // namespace OrvoKeyboard
