#pragma once

#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/SharedStatsAggregateFingerprint.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <QDateTime>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

// The statistics service's whole-history work, with a context of its own on the container. Made and used
// on one worker thread, then dropped; failures are logged and give no result.
class StatsMaintenanceActor {
public:
    explicit StatsMaintenanceActor(std::shared_ptr<ModelContainer> container);

    // The sums of every record without a status.
    std::optional<StatsAggregates> computeAggregates();

    // Stored durations brought into 0...599 s: a value that is not finite or below 0 becomes none, one
    // more than 0.001 s outside the range is limited. True when records were changed and saved, false
    // when none needed it (nothing saved or logged).
    std::optional<bool> clampStoredRecordDurations();

    static inline const QString lastRecalculateDateKey = QStringLiteral("stats.lastRecalculateDate");
    // Set once the stored durations were brought into range.
    static inline const QString clampedStoredDurationsKey = QStringLiteral("stats.clampedStoredDurations.v1");

    // A recalculation's two short transactions (synchronising `defaults`, on the calling thread); a failed
    // transaction is logged and gives no result. The fingerprint the aggregation starts from:
    static std::optional<SharedStatsAggregateFingerprint>
    readFingerprint(CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL);
    // The counters from `aggregates` and `now` as the recalculation date, written only while no deletion or
    // refresh here (`currentGeneration`, read under the lock: a deletion that raised it commits after this
    // and lowers the recalculated counters) and no commit of the other program (the fingerprint) came
    // between; true when written.
    static std::optional<bool> commitRecalculation(CommonSettings::UserDefaults& defaults,
                                                   const std::optional<QString>& lockURL,
                                                   const std::atomic<qint64>& currentGeneration,
                                                   qint64 generation,
                                                   const SharedStatsAggregateFingerprint& fingerprint,
                                                   const StatsAggregates& aggregates, const QDateTime& now);

private:
    ModelContext m_context;
};

} // namespace OrvoKeyboard
