#include <CommonSettings/UserDefaults.h>
#include <Shared/Statistics/SharedStatsDefaultsMutation.h>
#include <Shared/Statistics/SharedStatsKeys.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <QVariantMap>

#include <cmath>

namespace OrvoKeyboard::SharedStatsDefaultsMutation {
namespace {

double replacedTime(double stored, double before, double after) {
    double value = std::isfinite(stored) ? stored : 0;
    const double difference = after - before;
    if (std::isfinite(difference))
        value += difference;
    return std::isnan(value) || value < 0 ? 0 : value;
}

qint64 replacedCount(qint64 stored, qint64 before, qint64 after) {
    const qint64 value = stored + (after - before);
    return value < 1 ? 0 : value;
}

QVariantMap derivedValues(qint64 totalWords, qint64 dictationWords) {
    return {{SharedStatsKeys::timeSavedMinutes, StatsAggregates::timeSavedMinutes(totalWords)},
            {SharedStatsKeys::dictationTimeSavedMinutes, StatsAggregates::timeSavedMinutes(dictationWords)}};
}

// The counters with `before` replaced by `after`, as stored.
QVariantMap replacedValues(const CommonSettings::UserDefaults& defaults, const StatsAggregates& before,
                           const StatsAggregates& after) {
    using namespace SharedStatsKeys;
    const auto time = [&defaults](const QString& key, double from, double to) {
        return replacedTime(defaults.doubleValue(key), from, to);
    };
    const auto count = [&defaults](const QString& key, qint64 from, qint64 to) {
        return replacedCount(defaults.integer(key), from, to);
    };
    const qint64 totalWords = count(totalWordCount, before.totalWordCount, after.totalWordCount);
    const qint64 dictationWords =
        count(dictationWordCount, before.dictationWordCount, after.dictationWordCount);
    QVariantMap values = derivedValues(totalWords, dictationWords);
    values.insert(totalRecordingTime,
                  time(totalRecordingTime, before.totalRecordingTime, after.totalRecordingTime));
    values.insert(totalWordCount, totalWords);
    values.insert(totalTranscriptions,
                  count(totalTranscriptions, before.totalTranscriptions, after.totalTranscriptions));
    values.insert(dictationRecordingTime,
                  time(dictationRecordingTime, before.dictationRecordingTime, after.dictationRecordingTime));
    values.insert(dictationWordCount, dictationWords);
    values.insert(dictationTranscriptions, count(dictationTranscriptions, before.dictationTranscriptions,
                                                 after.dictationTranscriptions));
    values.insert(aggregateRevision, qint64(quint64(defaults.integer(aggregateRevision)) + 1));
    return values;
}

} // namespace

bool replaceContributions(CommonSettings::UserDefaults& defaults, const StatsAggregates& before,
                          const StatsAggregates& after, const std::function<void()>& save) {
    // Bit-identical sums are no change; NaN never reaches the sums, which count only finite times.
    if (before == after) {
        save();
        return false;
    }
    defaults.set(replacedValues(defaults, before, after), save);
    return true;
}

void normalizeDerivedValues(CommonSettings::UserDefaults& defaults) {
    defaults.set(derivedValues(defaults.integer(SharedStatsKeys::totalWordCount),
                               defaults.integer(SharedStatsKeys::dictationWordCount)));
}

} // namespace OrvoKeyboard::SharedStatsDefaultsMutation
