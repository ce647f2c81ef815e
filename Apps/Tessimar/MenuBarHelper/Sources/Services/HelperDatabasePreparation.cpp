#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/WorkerThread.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryMaintenanceService.h>

#include <QPointer>

#include <Services/HelperDatabasePreparation.h>

namespace OrvoKeyboardHelper {
namespace {

using namespace std::chrono_literals;
using OrvoKeyboard::LinuxDatabaseUpgradeCoordinator;
using OrvoKeyboard::LinuxDatabaseUpgradeRole;
using OrvoKeyboard::ModelContainer;

const CommonKit::LogCategory helperDatabasePreparationLog{QStringLiteral("MenuBarHelper")};

} // namespace

const QList<std::chrono::milliseconds>& HelperDatabasePreparation::lifetimeStatsRetryDelays() {
    static const QList<std::chrono::milliseconds> delays{1s, 3s, 10s};
    return delays;
}

HelperDatabasePreparation::HelperDatabasePreparation(Steps steps, Sleep sleep,
                                                     HelperDatabasePreparationRetryScheduler* retryScheduler,
                                                     QObject* parent)
    : QObject(parent)
    , m_steps(std::move(steps))
    , m_sleep(sleep ? std::move(sleep) : Sleep(CommonKit::sleepFor))
    , m_retryScheduler(retryScheduler ? retryScheduler
                                      : new HelperDatabasePreparationRetryScheduler(
                                            HelperDatabasePreparationRetryScheduler::defaultRetryDelays(),
                                            m_sleep, this)) {
    if (!m_steps.prepareFieldKey)
        m_steps.prepareFieldKey = prepareFieldKey;
    if (!m_steps.openStore) {
        // Installed before the first open, whose start-up work schedules the history maintenance.
        OrvoKeyboard::DatabaseMigrator::setHistoryMaintenance(
            std::make_shared<OrvoKeyboard::HistoryMaintenanceService>());
        m_steps.openStore = [sleep = m_sleep](CommonKit::CancellationToken token) {
            return openSharedStore(std::nullopt, lockPollInterval, sleep, std::move(token));
        };
    }
}

HelperDatabasePreparation::~HelperDatabasePreparation() {
    if (m_preparationTask)
        m_preparationTask->cancel();
}

void HelperDatabasePreparation::startIfNeeded() {
    if (m_ready || m_preparationTask)
        return;
    m_preparationTask = CommonKit::launch(
        this, [this](CommonKit::CancellationToken token) { return runAttempt(std::move(token)); });
}

void HelperDatabasePreparation::retryOnActivation() {
    m_retryScheduler->supersede();
    startIfNeeded();
}

void HelperDatabasePreparation::cancel() {
    if (m_preparationTask)
        m_preparationTask->cancel();
    m_retryScheduler->supersede();
}

QCoro::Task<> HelperDatabasePreparation::runAttempt(CommonKit::CancellationToken token) {
    const QPointer<HelperDatabasePreparation> self(this);
    bool ready = false;
    try {
        ready = co_await setupModelContainer(token);
    } catch (const CommonKit::CancelledError&) {
    }
    if (!self)
        co_return;
    m_preparationTask.reset();
    if (token.isCancelled())
        co_return;
    if (!ready) {
        scheduleRetry();
        Q_EMIT attemptFailed();
        co_return;
    }
    m_retryScheduler->supersede();
    m_retryScheduler->resetFailureCount();
    m_ready = true;
    Q_EMIT prepared();
}

void HelperDatabasePreparation::scheduleRetry() {
    m_retryScheduler->schedule([self = QPointer<HelperDatabasePreparation>(this)] {
        if (!self || self->m_ready)
            return;
        CommonKit::logInfo(QStringLiteral("Retrying Helper database preparation after backoff"),
                           helperDatabasePreparationLog);
        self->startIfNeeded();
    });
}

QCoro::Task<bool> HelperDatabasePreparation::setupModelContainer(CommonKit::CancellationToken token) {
    const QPointer<HelperDatabasePreparation> self(this);
    co_await m_steps.prepareFieldKey();
    if (!self)
        co_return false;
    if (!m_modelContainer) {
        std::shared_ptr<ModelContainer> container = co_await m_steps.openStore(token);
        if (!self)
            co_return false;
        m_modelContainer = std::move(container);
        if (!m_modelContainer) {
            CommonKit::logError(
                QStringLiteral(
                    "Database preparation failed; capture remains disabled until activation retry"),
                helperDatabasePreparationLog);
            co_return false;
        }
    }
    try {
        co_await prepareLifetimeStatsWithRetries(token);
    } catch (const std::exception& error) {
        CommonKit::logError(
            QStringLiteral(
                "Lifetime stats preparation failed after bounded retries; capture remains disabled: ") +
                CommonKit::describeError(error),
            helperDatabasePreparationLog);
        co_return false;
    }
    if (!self)
        co_return false;
    m_steps.announceReady();
    co_return true;
}

QCoro::Task<> HelperDatabasePreparation::prepareLifetimeStatsWithRetries(CommonKit::CancellationToken token) {
    const std::shared_ptr<ModelContainer> container = m_modelContainer;
    const LifetimeStatsPreparation prepare = m_steps.prepareLifetimeStats;
    const Sleep sleep = m_sleep;
    for (qsizetype attempt = 0;; ++attempt) {
        try {
            co_await prepare(container);
            co_return;
        } catch (const CommonKit::CancelledError&) {
            throw;
        } catch (const std::exception&) {
            if (attempt == lifetimeStatsRetryDelays().size())
                throw;
        }
        token.throwIfCancelled();
        co_await sleep(lifetimeStatsRetryDelays().at(attempt), token);
    }
}

QCoro::Task<> HelperDatabasePreparation::prepareFieldKey() {
    return OrvoKeyboard::FieldEncryptor::prepareKeyInBackground();
}

QCoro::Task<std::shared_ptr<ModelContainer>>
HelperDatabasePreparation::openSharedStore(std::optional<QString> lockPath,
                                           std::chrono::milliseconds pollInterval, Sleep sleep,
                                           CommonKit::CancellationToken token) {
    std::optional<CommonKit::FileLock> lock;
    while (true) {
        try {
            lock = LinuxDatabaseUpgradeCoordinator::tryLock(lockPath);
        } catch (const CommonKit::Error&) {
            co_return std::shared_ptr<ModelContainer>();
        }
        if (lock)
            break;
        co_await sleep(pollInterval, token);
    }
    // The open itself (files moved, schema migrated, the recovery lock the main program may hold) runs on
    // a worker too; the container may be used from any thread.
    auto held = std::make_shared<CommonKit::FileLock>(std::move(*lock));
    co_return co_await CommonKit::onWorkerThread([held] {
        std::shared_ptr<ModelContainer> container;
        LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
            LinuxDatabaseUpgradeRole::helperApplication, OrvoKeyboard::AppConfig::sharedDefaults(),
            std::move(*held), [] { return true; },
            [&container] {
                container = LinuxDatabaseUpgradeCoordinator::firstOpenSequence();
                return container != nullptr;
            });
        return container;
    });
}

} // namespace OrvoKeyboardHelper
