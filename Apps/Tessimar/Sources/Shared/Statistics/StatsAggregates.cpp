#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

// Recordings longer than this are counted as this long.
constexpr double maximumCountedDuration = 599;

double countedDuration(const std::optional<double>& duration) {
    if (!duration || !std::isfinite(*duration) || *duration <= 0)
        return 0;
    return std::min(*duration, maximumCountedDuration);
}

} // namespace

void StatsAggregates::include(const TranscriptionRecord& record) {
    if (record.status)
        return;
    const double time = countedDuration(record.duration);
    totalRecordingTime += time;
    totalWordCount += record.wordCount;
    totalTranscriptions += 1;
    if (!record.countsTowardDictationStats())
        return;
    dictationRecordingTime += time;
    dictationWordCount += record.wordCount;
    dictationTranscriptions += 1;
}

StatsAggregates StatsAggregates::compute(const std::vector<std::shared_ptr<TranscriptionRecord>>& records) {
    StatsAggregates sums;
    for (const auto& record : records)
        sums.include(*record);
    return sums;
}

StatsAggregates StatsAggregates::compute(const QList<QUuid>& recordIDs,
                                         const std::shared_ptr<ModelContainer>& container) {
    if (recordIDs.isEmpty())
        return {};
    QVariantList ids;
    ids.reserve(recordIDs.size());
    for (const QUuid& id : recordIDs)
        ids.append(QVariant::fromValue(id));
    ModelContext context(container);
    return compute(
        context.fetch<TranscriptionRecord>({.predicate = Predicate::in(QStringLiteral("id"), ids)}));
}

StatsAggregates StatsAggregates::compute(ModelContext& context) {
    return compute(
        context.fetch<TranscriptionRecord>({.predicate = Predicate::isNull(QStringLiteral("status"))}));
}

qint64 StatsAggregates::timeSavedMinutes(qint64 words) {
    return std::llround(double(words) / 40.0);
}

} // namespace OrvoKeyboard
