#pragma once

#include <QList>
#include <QUuid>

#include <memory>
#include <vector>

namespace OrvoKeyboard {

class ModelContainer;
class ModelContext;
struct TranscriptionRecord;

// Six sums over history records: what they contribute to the usage counters. The dictation fields are a
// subset of the totals.
struct StatsAggregates {
    double totalRecordingTime = 0;
    qint64 totalWordCount = 0;
    qint64 totalTranscriptions = 0;
    double dictationRecordingTime = 0;
    qint64 dictationWordCount = 0;
    qint64 dictationTranscriptions = 0;

    // A record with a status contributes nothing. Its time counts at most 599 s, and an absent, non-finite
    // or non-positive duration counts 0 while its words and the record itself still count.
    void include(const TranscriptionRecord& record);

    static StatsAggregates compute(const std::vector<std::shared_ptr<TranscriptionRecord>>& records);
    // The saved versions of the records with these identifiers, read through a fresh context on the
    // container (unsaved changes of other contexts are not seen); zero for an empty list. Throws
    // ModelStoreError.
    static StatsAggregates compute(const QList<QUuid>& recordIDs,
                                   const std::shared_ptr<ModelContainer>& container);
    // Every record without a status in the context. Throws ModelStoreError.
    static StatsAggregates compute(ModelContext& context);

    // Minutes saved for a word count: words / 40 rounded to the nearest minute, halves away from zero.
    static qint64 timeSavedMinutes(qint64 words);

    // Times compare numerically.
    friend bool operator==(const StatsAggregates&, const StatsAggregates&) = default;
};

} // namespace OrvoKeyboard
