#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboard {

// Keys of the staged lifetime rows beside the totals row "lifetime-stats".
struct IOSLifetimeStatsKeys {
    // The review record's row: the prefix, then its last session in lower case or "none".
    static inline const QString reviewPrefix = QStringLiteral("ios-review-lifetime-v2:");
    // The review figures frozen for the baseline.
    static inline const QString baselineSeed = QStringLiteral("ios-lifetime-baseline-seed");
    // Changes staged before the baseline, as raw sums.
    static inline const QString prebaselineAccumulator =
        QStringLiteral("ios-lifetime-prebaseline-accumulator");
    // Folded changes not yet merged into the totals, as raw sums.
    static inline const QString foldAccumulator = QStringLiteral("ios-lifetime-fold-accumulator");

    static QString review(const std::optional<QUuid>& sessionID);
    // The session a review key names; none for "none", for text that is no UUID and for any other key.
    static std::optional<QUuid> reviewSession(const QString& key);
};

} // namespace OrvoKeyboard
