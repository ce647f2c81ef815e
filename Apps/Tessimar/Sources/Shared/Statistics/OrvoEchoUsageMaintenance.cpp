#include <CommonKit/AssignOnChange.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Statistics/OrvoEchoUsageMaintenance.h>
#include <Shared/Statistics/OrvoEchoUsageStore.h>
#include <Shared/Statistics/OrvoEchoUsageWorker.h>

#include <QFileInfo>

namespace OrvoKeyboard {

namespace {

QString lockBeside(const QString& file) {
    return QFileInfo(file).absolutePath() + QLatin1Char('/') + OrvoEchoUsageStore::lockFileName;
}

} // namespace

OrvoEchoUsageMaintenance::OrvoEchoUsageMaintenance(Host& host, const StatsServiceConfiguration& configuration,
                                                   QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_now(configuration.now)
    , m_orvoEchoUsageStore(std::make_shared<OrvoEchoUsageStore>(
          configuration.defaults,
          lockBeside(configuration.statsLockURL.value_or(AppConfig::sharedDatabaseURL())), 0.25, 5000,
          configuration.orvoEchoUsageLockClock))
    , m_orvoEchoUsageWorker(std::make_shared<OrvoEchoUsageWorker>(m_orvoEchoUsageStore, configuration.now)) {}

OrvoEchoUsageMaintenance::~OrvoEchoUsageMaintenance() {
    m_orvoEchoUsageMaintenanceTask.cancel();
}

void OrvoEchoUsageMaintenance::loadOrvoEchoUsageFromStore() {
    const OrvoEchoUsageStore::StoredSnapshot stored = m_orvoEchoUsageStore->storedSnapshot();
    applyOrvoEchoUsageSnapshot(stored.kind == OrvoEchoUsageStore::StoredSnapshot::Kind::current
                                   ? OrvoEchoUsageStore::sanitized(stored.snapshot, m_now())
                                   : OrvoEchoUsageSnapshot::unavailable(),
                               0);
}

void OrvoEchoUsageMaintenance::setNeedsAnotherPass(bool needed) {
    CommonKit::assignOnChange(this, m_orvoEchoUsageMaintenanceNeedsAnotherPass, needed,
                              &OrvoEchoUsageMaintenance::orvoEchoUsageMaintenanceNeedsAnotherPassChanged);
}

void OrvoEchoUsageMaintenance::scheduleOrvoEchoUsageMaintenance() {
    if (!m_orvoEchoUsageMaintenanceTask.isFinished()) {
        setNeedsAnotherPass(true);
        return;
    }
    setNeedsAnotherPass(false);
    m_orvoEchoUsageMaintenanceTask =
        CommonKit::launch(this, [self = QPointer<OrvoEchoUsageMaintenance>(this),
                                 worker = m_orvoEchoUsageWorker](CommonKit::CancellationToken cancellation) {
            return runPasses(self, worker, std::move(cancellation));
        });
}

QCoro::Task<> OrvoEchoUsageMaintenance::runPasses(QPointer<OrvoEchoUsageMaintenance> self,
                                                  std::shared_ptr<OrvoEchoUsageWorker> worker,
                                                  CommonKit::CancellationToken cancellation) {
    if (!self)
        co_return;
    self->setNeedsAnotherPass(false);
    for (;;) {
        const SequencedOrvoEchoUsageSnapshot result = co_await worker->maintain();
        if (!self || cancellation.isCancelled())
            break;
        if (result.snapshot)
            self->applyOrvoEchoUsageSnapshot(*result.snapshot, result.sequence);
        if (!self->m_orvoEchoUsageMaintenanceNeedsAnotherPass)
            break;
        self->setNeedsAnotherPass(false);
    }
    if (self)
        self->m_orvoEchoUsageMaintenanceTask = {};
}

void OrvoEchoUsageMaintenance::applyOrvoEchoUsageSnapshot(const OrvoEchoUsageSnapshot& snapshot,
                                                          quint64 transactionSequence) {
    if (transactionSequence < m_appliedOrvoEchoUsageTransactionSequence)
        return;
    CommonKit::assignOnChange(this, m_appliedOrvoEchoUsageTransactionSequence, transactionSequence,
                              &OrvoEchoUsageMaintenance::appliedOrvoEchoUsageTransactionSequenceChanged);
    m_host.showOrvoEchoUsage(snapshot.replyCount, snapshot.replyWordCount);
}

} // namespace OrvoKeyboard
