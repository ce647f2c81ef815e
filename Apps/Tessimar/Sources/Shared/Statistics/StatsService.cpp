#include <Shared/Config/AppConfig.h>
#include <Shared/Statistics/StatsService.h>

namespace OrvoKeyboard {

bool StatsService::sharedDefaultsContainCurrentUsageStats() {
    const auto defaults = AppConfig::sharedDefaults();
    const auto positive = [&defaults](const char* key) { return defaults->integer(QLatin1String(key)) >= 1; };
    return defaults->doubleValue(QStringLiteral("stats.totalRecordingTime")) > 0 ||
           positive("stats.totalWordCount") || positive("stats.totalTranscriptions") ||
           positive("stats.timeSavedMinutes") ||
           defaults->doubleValue(QStringLiteral("stats.dictation.totalRecordingTime")) > 0 ||
           positive("stats.dictation.totalWordCount") || positive("stats.dictation.totalTranscriptions") ||
           positive("stats.dictation.timeSavedMinutes");
}

} // namespace OrvoKeyboard
