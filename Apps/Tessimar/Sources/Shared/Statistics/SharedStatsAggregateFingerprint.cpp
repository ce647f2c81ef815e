#include <CommonSettings/UserDefaults.h>
#include <Shared/Statistics/SharedStatsAggregateFingerprint.h>
#include <Shared/Statistics/SharedStatsKeys.h>

#include <bit>

namespace OrvoKeyboard {

SharedStatsAggregateFingerprint::SharedStatsAggregateFingerprint(
    const CommonSettings::UserDefaults& defaults) {
    using namespace SharedStatsKeys;
    const auto integer = [&defaults](const QString& key) { return quint64(defaults.integer(key)); };
    const auto time = [&defaults](const QString& key) {
        return std::bit_cast<quint64>(defaults.doubleValue(key));
    };
    m_values = {
        integer(aggregateRevision),   time(totalRecordingTime),         integer(totalWordCount),
        integer(totalTranscriptions), integer(timeSavedMinutes),        time(dictationRecordingTime),
        integer(dictationWordCount),  integer(dictationTranscriptions), integer(dictationTimeSavedMinutes)};
}

} // namespace OrvoKeyboard
