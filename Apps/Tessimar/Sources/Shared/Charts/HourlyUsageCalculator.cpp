#include <Shared/Charts/HourlyUsageCalculator.h>
#include <Shared/Models/TranscriptionRecord.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace OrvoKeyboard {

namespace {

constexpr qint64 hoursPerDay = 24;
constexpr qint64 recentUsageWindowSeconds = 3600;

} // namespace

double HourlyUsageCalculator::speakingSeconds(const TranscriptionRecord& record) {
    if (!record.duration || !std::isfinite(*record.duration) || *record.duration <= 0)
        return 0;
    return std::min(*record.duration, maximumSpeakingSeconds);
}

QList<HourlyUsage> HourlyUsageCalculator::emptyDay() {
    QList<HourlyUsage> hours;
    hours.reserve(hoursPerDay);
    for (qint64 hour = 0; hour < hoursPerDay; ++hour)
        hours.append({hour, 0});
    return hours;
}

HourlyUsageCalculator::ChartData
HourlyUsageCalculator::chartData(const std::vector<std::shared_ptr<TranscriptionRecord>>& records,
                                 const QDateTime& date, const ChartCalendar& calendar) {
    ChartData data{emptyDay(), 0, 0};
    const QDateTime start = calendar.startOfDay(date);
    const std::optional<QDateTime> end = calendar.startOfNextDay(date);
    if (!start.isValid() || !end)
        return data;
    std::array<double, hoursPerDay> buckets{};
    double totalSeconds = 0;
    for (const auto& record : records) {
        if (record->createdAt < start || record->createdAt >= *end)
            continue;
        if (!record->countsTowardDictationStats())
            continue;
        const double seconds = speakingSeconds(*record);
        buckets[std::size_t(calendar.hour(record->createdAt))] += seconds;
        totalSeconds += seconds;
        data.totalWords += record->wordCount;
    }
    for (qint64 hour = 0; hour < hoursPerDay; ++hour)
        data.hourly[hour].minutes = buckets[std::size_t(hour)] / 60;
    data.totalSeconds = qint64(std::trunc(totalSeconds));
    return data;
}

qint64
HourlyUsageCalculator::recentSpeakingMinutes(const std::vector<std::shared_ptr<TranscriptionRecord>>& records,
                                             const QDateTime& now) {
    const qint64 nowMilliseconds = now.toMSecsSinceEpoch();
    const double windowStart = double(nowMilliseconds) / 1000 - recentUsageWindowSeconds;
    const double windowEnd = double(nowMilliseconds) / 1000;
    double total = 0;
    for (const auto& record : records) {
        const double speechEnd = double(record->createdAt.toMSecsSinceEpoch()) / 1000;
        const double speechStart = speechEnd - speakingSeconds(*record);
        const double overlapStart = std::max(windowStart, speechStart);
        const double overlapEnd = std::min(windowEnd, speechEnd);
        if (overlapStart < overlapEnd)
            total += overlapEnd - overlapStart;
    }
    return qint64(std::trunc(total / 60));
}

} // namespace OrvoKeyboard
