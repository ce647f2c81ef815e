#pragma once

#include <QString>

#include <Statistics/LifetimeStatsRecovery.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {
class InterProcessChannel;
class LifetimeStatsStore;
class ModelContext;
struct LifetimeStatsSnapshot;
struct TranscriptionRecord;
} // namespace OrvoKeyboard

namespace OrvoKeyboardHelper {

// The session's dictation counters and where they come from: the shared defaults until the lifetime store
// is attached, the lifetime totals after. It commits history changes together with their effect on the
// counters under the statistics lock, folds pending lifetime changes in the background (never during a
// text insertion), and tells the main program when the counters changed. Main thread only.
class LifetimeStatistics final {
public:
    // The three counters the popover shows.
    struct Counters {
        qint64 minutes = 0;
        qint64 words = 0;
        qint64 saved = 0;
    };

    // When a history commit folds the lifetime change it recorded: at once, through the recovery, or once
    // the current text insertion has ended.
    enum class FoldScheduling { immediate, afterTextInsertion };
    using HistorySave = std::function<void()>;
    using Sleep = LifetimeStatsRecovery::Sleep;

    struct Configuration {
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        QString changedNotificationName;
        // Empty: the default lock file.
        std::optional<QString> lockURL;
        std::vector<std::chrono::milliseconds> recoveryDelays;
    };

    // Recovery runs start on `context`'s event loop; `show` receives the counters each time they are read.
    LifetimeStatistics(QObject* context, Configuration configuration,
                       std::shared_ptr<OrvoKeyboard::InterProcessChannel> channel,
                       std::function<void(const Counters&)> show);
    ~LifetimeStatistics();
    LifetimeStatistics(const LifetimeStatistics&) = delete;
    LifetimeStatistics& operator=(const LifetimeStatistics&) = delete;

    const std::shared_ptr<CommonSettings::UserDefaults>& defaults() const { return m_defaults; }
    const QString& changedNotificationName() const { return m_changedNotificationName; }

    // Switches the counters to the lifetime totals; called once by the start-up.
    void attachStore(std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> store);
    // Refreshes the counters: from the lifetime totals once a store is attached (folding what is pending,
    // under the statistics lock), from the shared defaults before.
    void load();
    // Whether a change notice is one this helper posted itself (the main program reloads on those, we not).
    static bool isOwnNotice(const std::optional<QString>& object);
    // Folds pending lifetime changes in the background; nothing without a lifetime store.
    void scheduleRecovery();
    // Saves one changed record through `save` together with its effect on the counters, under the
    // statistics lock. Returns whether the shared counters changed; on failure rolls `context` back and
    // rethrows, so a later save cannot write the failed change past the statistics.
    bool commitHistoryMutation(const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record,
                               OrvoKeyboard::ModelContext& context, FoldScheduling scheduling,
                               const HistorySave& save);
    // Around the insertion of the final text: no fold runs in between, and one runs at its end when any was
    // wanted.
    void blockFoldForTextInsertion();
    void textInsertionDidEnd();
    bool isRecoveryRunning() const;
    // The pauses between recovery attempts wait on this (tests move their own clock); set it before the
    // first recovery, since setting it drops the recovery's state.
    void setRecoverySleep(Sleep sleep);

private:
    void applySnapshot(const OrvoKeyboard::LifetimeStatsSnapshot& snapshot);
    void postChanged();
    // Folds the pending lifetime changes under the statistics lock and shows the totals; throws the lock's
    // and the store's errors.
    void fold();
    LifetimeStatsRecovery& recovery();
    // One fold of the recovery; true when the run may end.
    bool attemptRecovery();

    QObject* m_context;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    QString m_changedNotificationName;
    std::optional<QString> m_lockURL;
    std::vector<std::chrono::milliseconds> m_recoveryDelays;
    std::shared_ptr<OrvoKeyboard::InterProcessChannel> m_channel;
    std::function<void(const Counters&)> m_show;
    std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> m_store;
    // The recovery task, its follow-up request and the text-insertion gate; created on first use.
    std::unique_ptr<LifetimeStatsRecovery> m_recovery;
    Sleep m_recoverySleep;
};

} // namespace OrvoKeyboardHelper
