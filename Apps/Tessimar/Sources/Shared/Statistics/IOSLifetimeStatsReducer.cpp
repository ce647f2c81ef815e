#include <Shared/Statistics/IOSLifetimeStatsReducer.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

// One measure: its total and dictation part.
template <typename T>
struct Measure {
    T total;
    T dictation;
};

template <typename T>
Measure<T> baselineMeasure(Measure<T> history, Measure<T> staged, T review) {
    const T preTotal = history.total - staged.total;
    const T preDictation = history.dictation - staged.dictation;
    const T dictation = std::max({review, preDictation, T(0)});
    T rest = preTotal - preDictation;
    // A NaN time is no share either.
    if (!(rest > T(0)))
        rest = T(0);
    return {dictation + rest + staged.total, dictation + staged.dictation};
}

} // namespace

LifetimeStatsSnapshot IOSLifetimeStatsReducer::baseline(const StatsAggregates& currentHistory,
                                                        const ReviewLifetimeSnapshotV2& frozenReview,
                                                        const LifetimeStatsDelta& stagedDelta) {
    const auto time = baselineMeasure<double>(
        {currentHistory.totalRecordingTime, currentHistory.dictationRecordingTime},
        {stagedDelta.totalRecordingTimeDelta, stagedDelta.dictationRecordingTimeDelta}, frozenReview.time);
    const auto words = baselineMeasure<qint64>(
        {currentHistory.totalWordCount, currentHistory.dictationWordCount},
        {stagedDelta.totalWordCountDelta, stagedDelta.dictationWordCountDelta}, frozenReview.words);
    const auto transcriptions = baselineMeasure<qint64>(
        {currentHistory.totalTranscriptions, currentHistory.dictationTranscriptions},
        {stagedDelta.totalTranscriptionsDelta, stagedDelta.dictationTranscriptionsDelta}, frozenReview.count);
    return LifetimeStatsSnapshot{time.total,     words.total,     transcriptions.total,
                                 time.dictation, words.dictation, transcriptions.dictation}
        .sanitized();
}

} // namespace OrvoKeyboard
