#include <CommonSettings/UserDefaults.h>
#include <Shared/Statistics/SharedStatsCounters.h>
#include <Shared/Statistics/SharedStatsKeys.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

double remainingTime(double counter, double deleted) {
    const double value = counter - deleted;
    return std::isnan(value) || value < 0 ? 0 : value;
}

qint64 remainingCount(qint64 counter, qint64 deleted) {
    return std::max<qint64>(counter - deleted, 0);
}

} // namespace

SharedStatsCounters SharedStatsCounters::read(const CommonSettings::UserDefaults& defaults) {
    namespace Keys = SharedStatsKeys;
    SharedStatsCounters counters;
    counters.totalRecordingTime = defaults.doubleValue(Keys::totalRecordingTime);
    counters.totalWordCount = defaults.integer(Keys::totalWordCount);
    counters.totalTranscriptions = defaults.integer(Keys::totalTranscriptions);
    counters.timeSavedMinutes = StatsAggregates::timeSavedMinutes(counters.totalWordCount);
    counters.dictationRecordingTime = defaults.doubleValue(Keys::dictationRecordingTime);
    counters.dictationWordCount = defaults.integer(Keys::dictationWordCount);
    counters.dictationTranscriptions = defaults.integer(Keys::dictationTranscriptions);
    counters.dictationTimeSavedMinutes = StatsAggregates::timeSavedMinutes(counters.dictationWordCount);
    return counters;
}

SharedStatsCounters SharedStatsCounters::from(const StatsAggregates& aggregates) {
    return {
        aggregates.totalRecordingTime,      aggregates.totalWordCount,
        aggregates.totalTranscriptions,     StatsAggregates::timeSavedMinutes(aggregates.totalWordCount),
        aggregates.dictationRecordingTime,  aggregates.dictationWordCount,
        aggregates.dictationTranscriptions, StatsAggregates::timeSavedMinutes(aggregates.dictationWordCount)};
}

SharedStatsCounters SharedStatsCounters::subtracting(const StatsAggregates& deleted) const {
    SharedStatsCounters counters;
    counters.totalRecordingTime = remainingTime(totalRecordingTime, deleted.totalRecordingTime);
    counters.totalWordCount = remainingCount(totalWordCount, deleted.totalWordCount);
    counters.totalTranscriptions = remainingCount(totalTranscriptions, deleted.totalTranscriptions);
    counters.timeSavedMinutes = StatsAggregates::timeSavedMinutes(counters.totalWordCount);
    counters.dictationRecordingTime = remainingTime(dictationRecordingTime, deleted.dictationRecordingTime);
    counters.dictationWordCount = remainingCount(dictationWordCount, deleted.dictationWordCount);
    counters.dictationTranscriptions =
        remainingCount(dictationTranscriptions, deleted.dictationTranscriptions);
    counters.dictationTimeSavedMinutes = StatsAggregates::timeSavedMinutes(counters.dictationWordCount);
    return counters;
}

void SharedStatsCounters::write(CommonSettings::UserDefaults& defaults) const {
    namespace Keys = SharedStatsKeys;
    defaults.set(QVariantMap{
        {Keys::totalRecordingTime, totalRecordingTime},
        {Keys::totalWordCount, totalWordCount},
        {Keys::totalTranscriptions, totalTranscriptions},
        {Keys::timeSavedMinutes, timeSavedMinutes},
        {Keys::dictationRecordingTime, dictationRecordingTime},
        {Keys::dictationWordCount, dictationWordCount},
        {Keys::dictationTranscriptions, dictationTranscriptions},
        {Keys::dictationTimeSavedMinutes, dictationTimeSavedMinutes},
        {Keys::aggregateRevision, qint64(quint64(defaults.integer(Keys::aggregateRevision)) + 1)},
    });
}

} // namespace OrvoKeyboard
