#include <Shared/Config/AppConfig.h>
#include <Shared/Statistics/SharedStatsKeys.h>
#include <Shared/Statistics/StatsService.h>

namespace OrvoKeyboard {

bool StatsService::sharedDefaultsContainCurrentUsageStats() {
    using namespace SharedStatsKeys;
    const auto defaults = AppConfig::sharedDefaults();
    const auto positive = [&defaults](const QString& key) { return defaults->integer(key) >= 1; };
    return defaults->doubleValue(totalRecordingTime) > 0 || positive(totalWordCount) ||
           positive(totalTranscriptions) || positive(timeSavedMinutes) ||
           defaults->doubleValue(dictationRecordingTime) > 0 || positive(dictationWordCount) ||
           positive(dictationTranscriptions) || positive(dictationTimeSavedMinutes);
}

} // namespace OrvoKeyboard
