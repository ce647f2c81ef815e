#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/StatsChangeSource.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>

#include <Statistics/LifetimeStatistics.h>
#include <algorithm>
#include <cmath>
#include <limits>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::LifetimeStatsFoldResult;
using OrvoKeyboard::LifetimeStatsSnapshot;
using OrvoKeyboard::SharedHistoryStatsMutationCoordinator;
using OrvoKeyboard::SharedStatsMutationCoordinator;

namespace {

const CommonKit::LogCategory lifetimeStatisticsLog{QStringLiteral("MenuBarState")};

// The object of our own statistics posts; the main program reloads on them, we ignore them.
const QString helperObject = OrvoKeyboard::rawValue(OrvoKeyboard::StatsChangeSource::helper);
const QString dictationWordCountKey = QStringLiteral("stats.dictation.totalWordCount");
const QString dictationRecordingTimeKey = QStringLiteral("stats.dictation.totalRecordingTime");

// Whole minutes truncated toward zero; minutes saved at 40 words a minute, halves away from zero. A time
// that is not a number counts as none rather than converting out of range.
LifetimeStatistics::Counters countersFrom(double seconds, qint64 words) {
    constexpr double limit = double(std::numeric_limits<qint64>::max() / 2);
    const double minutes = std::isfinite(seconds) ? std::trunc(seconds / 60.0) : 0.0;
    return {qint64(std::clamp(minutes, -limit, limit)), words, std::llround(double(words) / 40.0)};
}

QString countersText(const LifetimeStatistics::Counters& counters) {
    return QStringLiteral("%1m, %2 words, %3m saved")
        .arg(counters.minutes)
        .arg(counters.words)
        .arg(counters.saved);
}

} // namespace

LifetimeStatistics::LifetimeStatistics(QObject* context, Configuration configuration,
                                       std::shared_ptr<OrvoKeyboard::InterProcessChannel> channel,
                                       std::function<void(const Counters&)> show)
    : m_context(context)
    , m_defaults(std::move(configuration.defaults))
    , m_changedNotificationName(std::move(configuration.changedNotificationName))
    , m_lockURL(std::move(configuration.lockURL))
    , m_recoveryDelays(std::move(configuration.recoveryDelays))
    , m_channel(std::move(channel))
    , m_show(std::move(show)) {}

LifetimeStatistics::~LifetimeStatistics() = default;

void LifetimeStatistics::attachStore(std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> store) {
    m_store = std::move(store);
    load();
}

void LifetimeStatistics::load() {
    if (m_store) {
        if (recovery().deferUntilTextInsertionEnds())
            return;
        try {
            fold();
        } catch (const std::exception& error) {
            CommonKit::logError(QStringLiteral("Failed to load lifetime menu bar stats: ") +
                                    QString::fromUtf8(error.what()),
                                lifetimeStatisticsLog);
            scheduleRecovery();
        }
        return;
    }
    m_defaults->synchronize();
    const Counters counters = countersFrom(m_defaults->doubleValue(dictationRecordingTimeKey),
                                           m_defaults->integer(dictationWordCountKey));
    m_show(counters);
    CommonKit::logDebug(QStringLiteral("Loaded stats: ") + countersText(counters), lifetimeStatisticsLog);
}

bool LifetimeStatistics::isOwnNotice(const std::optional<QString>& object) {
    return object == helperObject;
}

void LifetimeStatistics::applySnapshot(const LifetimeStatsSnapshot& snapshot) {
    const Counters counters = countersFrom(snapshot.dictationRecordingTime, snapshot.dictationWordCount);
    m_show(counters);
    CommonKit::logDebug(QStringLiteral("Loaded lifetime stats: ") + countersText(counters),
                        lifetimeStatisticsLog);
}

void LifetimeStatistics::fold() {
    const LifetimeStatsFoldResult result = SharedStatsMutationCoordinator::performFileLocked(
        m_lockURL, [this] { return m_store->foldPendingMutationsWithResultAssumingLock(); });
    applySnapshot(result.snapshot);
    if (result.folded)
        postChanged();
}

void LifetimeStatistics::postChanged() {
    m_channel->post(m_changedNotificationName, helperObject);
}

void LifetimeStatistics::scheduleRecovery() {
    if (!m_store)
        return;
    recovery().schedule();
}

bool LifetimeStatistics::attemptRecovery() {
    if (!m_store)
        return true;
    try {
        fold();
        return true;
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Lifetime menu bar recovery attempt failed: ") +
                                QString::fromUtf8(error.what()),
                            lifetimeStatisticsLog);
        return false;
    }
}

LifetimeStatsRecovery& LifetimeStatistics::recovery() {
    if (!m_recovery) {
        m_recovery = std::make_unique<LifetimeStatsRecovery>(
            m_context, m_recoveryDelays,
            [this] {
                return attemptRecovery() ? LifetimeStatsRecovery::AttemptOutcome::finished
                                         : LifetimeStatsRecovery::AttemptOutcome::failed;
            },
            m_recoverySleep);
    }
    return *m_recovery;
}

bool LifetimeStatistics::isRecoveryRunning() const {
    return m_recovery && m_recovery->isRunning();
}

void LifetimeStatistics::setRecoverySleep(Sleep sleep) {
    m_recoverySleep = std::move(sleep);
    m_recovery.reset();
}

void LifetimeStatistics::blockFoldForTextInsertion() {
    recovery().blockForTextInsertion();
}

void LifetimeStatistics::textInsertionDidEnd() {
    if (recovery().textInsertionDidEnd())
        scheduleRecovery();
}

bool LifetimeStatistics::commitHistoryMutation(
    const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record, OrvoKeyboard::ModelContext& context,
    FoldScheduling scheduling, const HistorySave& save) {
    const std::vector<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>> mutatedRecords{record};
    if (m_store) {
        // The coordinator rolls the context back when the transaction fails.
        const auto result = SharedHistoryStatsMutationCoordinator::commit(
            *m_defaults, m_lockURL, context.container(), context, mutatedRecords,
            OrvoKeyboard::LifetimeStatsPolicy::enabled(m_store),
            SharedHistoryStatsMutationCoordinator::LifetimeFoldStrategy::deferred, save);
        if (result.lifetimeFoldPending) {
            if (scheduling == FoldScheduling::afterTextInsertion)
                recovery().foldAfterTextInsertion();
            else
                scheduleRecovery();
        }
        return result.statsChanged;
    }
    bool changed = false;
    try {
        changed = SharedHistoryStatsMutationCoordinator::commit(*m_defaults, m_lockURL, context.container(),
                                                                mutatedRecords, save);
    } catch (...) {
        // Left in the context, the failed change would be written by the next, unrelated save, past the
        // statistics.
        context.rollback();
        throw;
    }
    if (!changed)
        return false;
    postChanged();
    load();
    return true;
}

} // namespace OrvoKeyboardHelper
