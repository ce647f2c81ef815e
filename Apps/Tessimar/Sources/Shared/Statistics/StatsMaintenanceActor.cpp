#include <CommonKit/LogKit.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Statistics/StatsMaintenanceActor.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory category{QStringLiteral("Stats")};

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
                            category);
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
                           category);
        return true;
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to clamp historical record durations: ") +
                                QString::fromUtf8(error.what()),
                            category);
        return std::nullopt;
    }
}

} // namespace OrvoKeyboard
