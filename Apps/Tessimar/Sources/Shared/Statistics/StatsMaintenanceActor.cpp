#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Statistics/SharedStatsCounters.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/StatsMaintenanceActor.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory statsMaintenanceActorLog{QStringLiteral("Stats")};

constexpr double maximumDuration = 599;
// Differences this small are rounding, not a stored value to repair.
constexpr double clampTolerance = 0.001;

} // namespace

StatsMaintenanceActor::StatsMaintenanceActor(std::shared_ptr<ModelContainer> container)
    : m_context(std::move(container)) {}

std::optional<StatsAggregates> StatsMaintenanceActor::computeAggregates() {
    try {
        return StatsAggregates::compute(m_context);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to recalculate stats (background): ") +
                                QString::fromUtf8(error.what()),
                            statsMaintenanceActorLog);
        return std::nullopt;
    }
}

std::optional<bool> StatsMaintenanceActor::clampStoredRecordDurations() {
    try {
        qint64 changed = 0;
        for (const auto& record : m_context.fetch<TranscriptionRecord>()) {
            if (!record->duration)
                continue;
            const double duration = *record->duration;
            if (!std::isfinite(duration) || duration < 0) {
                record->duration.reset();
                ++changed;
                continue;
            }
            const double limited = std::clamp(duration, 0.0, maximumDuration);
            if (std::abs(duration - limited) > clampTolerance) {
                record->duration = limited;
                ++changed;
            }
        }
        if (changed == 0)
            return false;
        m_context.save();
        CommonKit::logInfo(QStringLiteral("Clamped duration on %1 historical records").arg(changed),
                           statsMaintenanceActorLog);
        return true;
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to clamp historical record durations: ") +
                                QString::fromUtf8(error.what()),
                            statsMaintenanceActorLog);
        return std::nullopt;
    }
}

std::optional<SharedStatsAggregateFingerprint>
StatsMaintenanceActor::readFingerprint(CommonSettings::UserDefaults& defaults,
                                       const std::optional<QString>& lockURL) {
    return SharedStatsMutationCoordinator::perform(
        defaults, lockURL, [&defaults] { return SharedStatsAggregateFingerprint(defaults); });
}

std::optional<bool>
StatsMaintenanceActor::commitRecalculation(CommonSettings::UserDefaults& defaults,
                                           const std::optional<QString>& lockURL,
                                           const std::atomic<qint64>& currentGeneration, qint64 generation,
                                           const SharedStatsAggregateFingerprint& fingerprint,
                                           const StatsAggregates& aggregates, const QDateTime& now) {
    return SharedStatsMutationCoordinator::perform(defaults, lockURL, [&] {
        if (currentGeneration.load() != generation ||
            !(SharedStatsAggregateFingerprint(defaults) == fingerprint))
            return false;
        SharedStatsCounters::from(aggregates).write(defaults);
        defaults.set(now, lastRecalculateDateKey);
        return true;
    });
}

} // namespace OrvoKeyboard
