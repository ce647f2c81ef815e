#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Statistics/IOSLifetimeStatsKeys.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

double cleanTime(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
}

} // namespace

LifetimeStatsState::LifetimeStatsState(QString key, qint64 schemaVersion,
                                       const LifetimeStatsSnapshot& snapshot)
    : key(std::move(key))
    , schemaVersion(schemaVersion) {
    totalRecordingTime = snapshot.totalRecordingTime;
    totalWordCount = snapshot.totalWordCount;
    totalTranscriptions = snapshot.totalTranscriptions;
    dictationRecordingTime = snapshot.dictationRecordingTime;
    dictationWordCount = snapshot.dictationWordCount;
    dictationTranscriptions = snapshot.dictationTranscriptions;
}

LifetimeStatsSnapshot LifetimeStatsState::snapshot() const {
    return LifetimeStatsSnapshot{totalRecordingTime,     totalWordCount,     totalTranscriptions,
                                 dictationRecordingTime, dictationWordCount, dictationTranscriptions}
        .sanitized();
}

void LifetimeStatsState::apply(const LifetimeStatsSnapshot& snapshot) {
    const LifetimeStatsSnapshot clean = snapshot.sanitized();
    totalRecordingTime = clean.totalRecordingTime;
    totalWordCount = clean.totalWordCount;
    totalTranscriptions = clean.totalTranscriptions;
    dictationRecordingTime = clean.dictationRecordingTime;
    dictationWordCount = clean.dictationWordCount;
    dictationTranscriptions = clean.dictationTranscriptions;
}

LifetimeStatsDelta LifetimeStatsState::rawDelta() const {
    return LifetimeStatsDelta{totalRecordingTime,     totalWordCount,     totalTranscriptions,
                              dictationRecordingTime, dictationWordCount, dictationTranscriptions};
}

void LifetimeStatsState::applyRawDelta(const LifetimeStatsDelta& delta) {
    totalRecordingTime += delta.totalRecordingTimeDelta;
    totalWordCount += delta.totalWordCountDelta;
    totalTranscriptions += delta.totalTranscriptionsDelta;
    dictationRecordingTime += delta.dictationRecordingTimeDelta;
    dictationWordCount += delta.dictationWordCountDelta;
    dictationTranscriptions += delta.dictationTranscriptionsDelta;
}

ReviewLifetimeSnapshotV2 LifetimeStatsState::reviewLifetimeSnapshot() const {
    return {
        .count = std::max<qint64>(totalTranscriptions, 0),
        .time = cleanTime(totalRecordingTime),
        .words = std::max<qint64>(totalWordCount, 0),
        .lastSessionID = IOSLifetimeStatsKeys::reviewSession(key),
        .lastDuration = cleanTime(dictationRecordingTime),
        .lastWords = std::max<qint64>(dictationWordCount, 0),
    };
}

void LifetimeStatsState::applyReviewLifetimeSnapshot(const ReviewLifetimeSnapshotV2& review) {
    key = IOSLifetimeStatsKeys::review(review.lastSessionID);
    schemaVersion = 2;
    totalTranscriptions = review.count;
    totalRecordingTime = review.time;
    totalWordCount = review.words;
    dictationRecordingTime = review.lastDuration;
    dictationWordCount = review.lastWords;
    dictationTranscriptions = review.lastSessionID ? 1 : 0;
}

const Entity<LifetimeStatsState>& LifetimeStatsState::entity() {
    static const Entity<LifetimeStatsState> entity(
        QStringLiteral("LifetimeStatsState"),
        {
            attribute("key", &LifetimeStatsState::key, AttributeFlag::unique),
            attribute("schemaVersion", &LifetimeStatsState::schemaVersion),
            attribute("totalRecordingTime", &LifetimeStatsState::totalRecordingTime),
            attribute("totalWordCount", &LifetimeStatsState::totalWordCount),
            attribute("totalTranscriptions", &LifetimeStatsState::totalTranscriptions),
            attribute("dictationRecordingTime", &LifetimeStatsState::dictationRecordingTime),
            attribute("dictationWordCount", &LifetimeStatsState::dictationWordCount),
            attribute("dictationTranscriptions", &LifetimeStatsState::dictationTranscriptions),
        });
    return entity;
}

} // namespace OrvoKeyboard
