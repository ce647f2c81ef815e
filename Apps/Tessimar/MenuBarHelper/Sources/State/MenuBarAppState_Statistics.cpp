#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>

#include <State/LifetimeStatsRecovery.h>
#include <algorithm>
#include <cmath>
#include <limits>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::LifetimeStatsFoldResult;
using OrvoKeyboard::LifetimeStatsSnapshot;
using OrvoKeyboard::SharedHistoryStatsMutationCoordinator;
using OrvoKeyboard::SharedStatsMutationCoordinator;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

// The object of our own statistics posts; the main program reloads on them, we ignore them.
const QString helperObject = QStringLiteral("helper");
const QString dictationWordCountKey = QStringLiteral("stats.dictation.totalWordCount");
const QString dictationRecordingTimeKey = QStringLiteral("stats.dictation.totalRecordingTime");

struct Counters {
    qint64 minutes = 0;
    qint64 words = 0;
    qint64 saved = 0;
};

// Whole minutes truncated toward zero; minutes saved at 40 words a minute, halves away from zero. A time
// that is not a number counts as none rather than converting out of range.
Counters countersFrom(double seconds, qint64 words) {
    constexpr double limit = double(std::numeric_limits<qint64>::max() / 2);
    const double minutes = std::isfinite(seconds) ? std::trunc(seconds / 60.0) : 0.0;
    return {qint64(std::clamp(minutes, -limit, limit)), words, std::llround(double(words) / 40.0)};
}

QString describe(const Counters& counters) {
    return QStringLiteral("%1m, %2 words, %3m saved")
        .arg(counters.minutes)
        .arg(counters.words)
        .arg(counters.saved);
}

} // namespace

void MenuBarAppState::loadStatsFromSharedDefaults() {
    if (m_lifetimeStatsStore) {
        if (lifetimeStatsRecovery().deferUntilTextInsertionEnds())
            return;
        try {
            foldLifetimeStats();
        } catch (const std::exception& error) {
            CommonKit::logError(QStringLiteral("Failed to load lifetime menu bar stats: ") +
                                    QString::fromUtf8(error.what()),
                                category);
            scheduleLifetimeStatsRecovery();
        }
        return;
    }
    m_statsDefaults->synchronize();
    const Counters counters = countersFrom(m_statsDefaults->doubleValue(dictationRecordingTimeKey),
                                           m_statsDefaults->integer(dictationWordCountKey));
    setTotalRecordingMinutes(counters.minutes);
    setTotalWordCount(counters.words);
    setTimeSavedMinutes(counters.saved);
    CommonKit::logDebug(QStringLiteral("Loaded stats: ") + describe(counters), category);
}

void MenuBarAppState::applyLifetimeSnapshot(const LifetimeStatsSnapshot& snapshot) {
    const Counters counters = countersFrom(snapshot.dictationRecordingTime, snapshot.dictationWordCount);
    setTotalRecordingMinutes(counters.minutes);
    setTotalWordCount(counters.words);
    setTimeSavedMinutes(counters.saved);
    CommonKit::logDebug(QStringLiteral("Loaded lifetime stats: ") + describe(counters), category);
}

void MenuBarAppState::foldLifetimeStats() {
    const LifetimeStatsFoldResult result =
        SharedStatsMutationCoordinator::performFileLocked(m_statsLockURL, [this] {
            return m_lifetimeStatsStore->foldPendingMutationsWithResultAssumingLock();
        });
    applyLifetimeSnapshot(result.snapshot);
    if (result.folded)
        postStatsChanged();
}

void MenuBarAppState::handleStatsChangedNotification(const std::optional<QString>& object) {
    if (object == helperObject)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            loadStatsFromSharedDefaults();
            refreshLastSuccessfulTranscription();
        },
        Qt::QueuedConnection);
}

void MenuBarAppState::postStatsChanged() {
    m_channel->post(m_statsChangedNotificationName, helperObject);
}

void MenuBarAppState::scheduleLifetimeStatsRecovery() {
    if (!m_lifetimeStatsStore)
        return;
    lifetimeStatsRecovery().schedule();
}

bool MenuBarAppState::attemptLifetimeStatsRecovery() {
    if (!m_lifetimeStatsStore)
        return true;
    try {
        foldLifetimeStats();
        return true;
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Lifetime menu bar recovery attempt failed: ") +
                                QString::fromUtf8(error.what()),
                            category);
        return false;
    }
}

LifetimeStatsRecovery& MenuBarAppState::lifetimeStatsRecovery() {
    if (!m_lifetimeStatsRecovery) {
        m_lifetimeStatsRecovery = std::make_shared<LifetimeStatsRecovery>(
            this, m_lifetimeStatsRecoveryDelays,
            [this] {
                return attemptLifetimeStatsRecovery() ? LifetimeStatsRecovery::AttemptOutcome::finished
                                                      : LifetimeStatsRecovery::AttemptOutcome::failed;
            },
            m_lifetimeStatsRecoverySleep);
    }
    return *m_lifetimeStatsRecovery;
}

bool MenuBarAppState::isLifetimeStatsRecoveryRunning() const {
    return m_lifetimeStatsRecovery && m_lifetimeStatsRecovery->isRunning();
}

void MenuBarAppState::setLifetimeStatsRecoverySleep(LifetimeStatsRecoverySleep sleep) {
    m_lifetimeStatsRecoverySleep = std::move(sleep);
    m_lifetimeStatsRecovery.reset();
}

void MenuBarAppState::blockLifetimeStatsFoldForTextInsertion() {
    lifetimeStatsRecovery().blockForTextInsertion();
}

void MenuBarAppState::lifetimeStatsTextInsertionDidEnd() {
    if (lifetimeStatsRecovery().textInsertionDidEnd())
        scheduleLifetimeStatsRecovery();
}

bool MenuBarAppState::commitHistoryMutation(const std::shared_ptr<OrvoKeyboard::TranscriptionRecord>& record,
                                            OrvoKeyboard::ModelContext& context,
                                            LifetimeFoldScheduling scheduling, const HistorySave& save) {
    const std::vector<std::shared_ptr<OrvoKeyboard::TranscriptionRecord>> mutatedRecords{record};
    if (m_lifetimeStatsStore) {
        // The coordinator rolls the context back when the transaction fails.
        const auto result = SharedHistoryStatsMutationCoordinator::commit(
            *m_statsDefaults, m_statsLockURL, context.container(), context, mutatedRecords,
            OrvoKeyboard::LifetimeStatsPolicy::enabled(m_lifetimeStatsStore),
            SharedHistoryStatsMutationCoordinator::LifetimeFoldStrategy::deferred, save);
        if (result.lifetimeFoldPending) {
            if (scheduling == LifetimeFoldScheduling::afterTextInsertion)
                lifetimeStatsRecovery().foldAfterTextInsertion();
            else
                scheduleLifetimeStatsRecovery();
        }
        return result.statsChanged;
    }
    bool changed = false;
    try {
        changed = SharedHistoryStatsMutationCoordinator::commit(*m_statsDefaults, m_statsLockURL,
                                                                context.container(), mutatedRecords, save);
    } catch (...) {
        // Left in the context, the failed change would be written by the next, unrelated save, past the
        // statistics.
        context.rollback();
        throw;
    }
    if (!changed)
        return false;
    postStatsChanged();
    loadStatsFromSharedDefaults();
    return true;
}

} // namespace OrvoKeyboardHelper
