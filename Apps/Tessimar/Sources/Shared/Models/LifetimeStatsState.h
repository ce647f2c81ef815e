#pragma once

#include <Shared/Persistence/Entity.h>
#include <Shared/Statistics/LifetimeStatsDelta.h>
#include <Shared/Statistics/LifetimeStatsSnapshot.h>
#include <Shared/Statistics/ReviewLifetimeSnapshotV2.h>

#include <QString>

namespace OrvoKeyboard {

// A row of lifetime totals in the personal store: the totals row under "lifetime-stats", and the staged
// rows of a phone front end under other keys. Rows written through apply() hold sanitised totals;
// accumulator rows written through applyRawDelta() may hold negative sums and are read through rawDelta().
struct LifetimeStatsState {
    static inline const QString totalsKey = QStringLiteral("lifetime-stats");

    QString key;
    qint64 schemaVersion = 0;
    double totalRecordingTime = 0;
    qint64 totalWordCount = 0;
    qint64 totalTranscriptions = 0;
    double dictationRecordingTime = 0;
    qint64 dictationWordCount = 0;
    qint64 dictationTranscriptions = 0;

    LifetimeStatsState() = default;
    // Stores the snapshot's values unchanged; callers sanitise first where needed.
    LifetimeStatsState(QString key, qint64 schemaVersion, const LifetimeStatsSnapshot& snapshot);

    // The stored values, sanitised.
    LifetimeStatsSnapshot snapshot() const;
    // Replaces the stored values by the sanitised snapshot.
    void apply(const LifetimeStatsSnapshot& snapshot);
    LifetimeStatsDelta rawDelta() const;
    // Adds each delta to its stored value, without clamping.
    void applyRawDelta(const LifetimeStatsDelta& delta);

    // A staged review row (IOSLifetimeStatsKeys::review) read as the review record: count, time and words
    // from the totals, the last session from the key, the last duration and words from the dictation
    // part; negative and non-finite figures read as 0.
    ReviewLifetimeSnapshotV2 reviewLifetimeSnapshot() const;
    // Writes the record the same way, with its key, 1 dictation while it has a last session, and schema 2.
    void applyReviewLifetimeSnapshot(const ReviewLifetimeSnapshotV2& review);

    static const Entity<LifetimeStatsState>& entity();
};

} // namespace OrvoKeyboard
