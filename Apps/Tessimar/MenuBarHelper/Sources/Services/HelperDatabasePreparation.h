#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Persistence/ModelContainer.h>

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <Services/HelperDatabasePreparationRetryScheduler.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

// Prepares the store the helper shares with the main program before any helper service starts: moves the
// field-encryption key into the shared keychain and reads it into memory (both on a worker), opens the
// store under the cross-process schema-upgrade lock, and prepares the lifetime statistics in at most four
// attempts (pauses of 1 s, 3 s and 10 s).
// Until that succeeds the helper stays idle; a failed attempt is retried on the scheduler's back-off and
// at once on activation. The lock is waited for without blocking the event loop, so a quit while another
// program upgrades the store is answered at once. Main thread only.
class HelperDatabasePreparation : public QObject {
    Q_OBJECT

public:
    using Sleep = HelperDatabasePreparationRetryScheduler::Sleep;
    // Opens the store; nothing when it could not be opened. Throws CancelledError when cancelled.
    using StoreOpener = std::function<QCoro::Task<std::shared_ptr<OrvoKeyboard::ModelContainer>>(
        CommonKit::CancellationToken)>;
    // One attempt at the lifetime statistics of the opened store; throws when it fails.
    using LifetimeStatsPreparation =
        std::function<QCoro::Task<>(std::shared_ptr<OrvoKeyboard::ModelContainer>)>;

    struct Steps {
        // Defaults to prepareFieldKey.
        std::function<QCoro::Task<>()> prepareFieldKey;
        // Defaults to openSharedStore with the standard lock.
        StoreOpener openStore;
        LifetimeStatsPreparation prepareLifetimeStats;
        // Tells the main program that the helper's statistics are ready.
        std::function<void()> announceReady;
    };

    static const QList<std::chrono::milliseconds>& lifetimeStatsRetryDelays();
    static constexpr std::chrono::milliseconds lockPollInterval{100};

    // The sleep (also of the scheduler it makes when none is given) defaults to CommonKit::sleepFor.
    HelperDatabasePreparation(Steps steps, Sleep sleep = {},
                              HelperDatabasePreparationRetryScheduler* retryScheduler = nullptr,
                              QObject* parent = nullptr);
    ~HelperDatabasePreparation() override;

    // Starts one attempt unless one runs or the store is ready.
    void startIfNeeded();
    // The helper became active while the store is not ready: drops the waiting retry, keeps the back-off
    // and starts an attempt now (none when one runs).
    void retryOnActivation();
    // The program ends: cancels the running attempt (it gives up at its next wait) and drops the waiting
    // retry.
    void cancel();

    // One whole attempt; true when the store and the lifetime statistics are ready.
    QCoro::Task<bool> setupModelContainer(CommonKit::CancellationToken token = {});

    // Moves the field-encryption key into the shared keychain once per installation, then reads it into
    // memory (making it when the keyring, unlocked, holds none), both on a worker: neither an unlock prompt
    // nor the main program's hold of the key's lock stalls the event loop. A key that cannot be had is
    // left for its first use to report.
    static QCoro::Task<> prepareFieldKey();

    // The helper's first open: waits for "schema-upgrade.lock" by trying it every `pollInterval` without
    // blocking, then opens the store holding it, on a worker. Nothing when the lock or the store fails.
    static QCoro::Task<std::shared_ptr<OrvoKeyboard::ModelContainer>>
    openSharedStore(std::optional<QString> lockPath, std::chrono::milliseconds pollInterval, Sleep sleep,
                    CommonKit::CancellationToken token);

    std::shared_ptr<OrvoKeyboard::ModelContainer> modelContainer() const { return m_modelContainer; }
    bool isPreparing() const { return m_preparationTask.has_value(); }
    bool isReady() const { return m_ready; }
    HelperDatabasePreparationRetryScheduler& retryScheduler() const { return *m_retryScheduler; }

Q_SIGNALS:
    // The store and the lifetime statistics are ready; emitted once.
    void prepared();
    // An attempt ended without the store (not cancelled); its retry is scheduled.
    void attemptFailed();

private:
    QCoro::Task<> runAttempt(CommonKit::CancellationToken token);
    QCoro::Task<> prepareLifetimeStatsWithRetries(CommonKit::CancellationToken token);
    void scheduleRetry();

    Steps m_steps;
    Sleep m_sleep;
    HelperDatabasePreparationRetryScheduler* m_retryScheduler;
    std::shared_ptr<OrvoKeyboard::ModelContainer> m_modelContainer;
    std::optional<CommonKit::TaskHandle> m_preparationTask;
    bool m_ready = false;
};

} // namespace OrvoKeyboardHelper
