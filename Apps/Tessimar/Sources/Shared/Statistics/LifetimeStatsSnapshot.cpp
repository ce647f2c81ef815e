#include <Shared/Statistics/LifetimeStatsSnapshot.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

double finiteSeconds(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
}

qint64 cleanCount(qint64 count) {
    return std::max<qint64>(count, 0);
}

} // namespace

LifetimeStatsSnapshot LifetimeStatsSnapshot::sanitized() const {
    LifetimeStatsSnapshot clean{
        finiteSeconds(totalRecordingTime), cleanCount(totalWordCount),
        cleanCount(totalTranscriptions),   finiteSeconds(dictationRecordingTime),
        cleanCount(dictationWordCount),    cleanCount(dictationTranscriptions),
    };
    clean.totalRecordingTime = std::max(clean.totalRecordingTime, clean.dictationRecordingTime);
    clean.totalWordCount = std::max(clean.totalWordCount, clean.dictationWordCount);
    clean.totalTranscriptions = std::max(clean.totalTranscriptions, clean.dictationTranscriptions);
    return clean;
}

LifetimeStatsSnapshot LifetimeStatsSnapshot::adding(const LifetimeStatsDelta& delta) const {
    return {
        totalRecordingTime + delta.totalRecordingTimeDelta,
        totalWordCount + delta.totalWordCountDelta,
        totalTranscriptions + delta.totalTranscriptionsDelta,
        dictationRecordingTime + delta.dictationRecordingTimeDelta,
        dictationWordCount + delta.dictationWordCountDelta,
        dictationTranscriptions + delta.dictationTranscriptionsDelta,
    };
}

} // namespace OrvoKeyboard
