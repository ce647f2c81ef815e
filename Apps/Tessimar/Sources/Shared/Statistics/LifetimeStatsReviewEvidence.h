#pragma once

#include <QString>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

// The lifetime dictation figures the review prompt has already counted; the first lifetime totals never
// fall below them.
struct LifetimeStatsReviewEvidence {
    // Where the statistics service keeps the evidence in the shared settings.
    static inline const QString countKey = QStringLiteral("review.lifetimeDictationCount");
    static inline const QString timeKey = QStringLiteral("review.lifetimeDictationTime");
    static inline const QString wordsKey = QStringLiteral("review.lifetimeDictationWords");

    qint64 count = 0;
    double time = 0;
    qint64 words = 0;

    // Re-reads the settings first, so the other program's figures are seen; negative or non-finite values
    // read as 0.
    static LifetimeStatsReviewEvidence read(CommonSettings::UserDefaults& defaults);
};

} // namespace OrvoKeyboard
