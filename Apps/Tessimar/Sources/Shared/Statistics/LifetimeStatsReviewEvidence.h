#pragma once

#include <QtGlobal>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

// The lifetime dictation figures the review prompt has already counted; the first lifetime totals never
// fall below them.
struct LifetimeStatsReviewEvidence {
    qint64 count = 0;
    double time = 0;
    qint64 words = 0;

    // Re-reads the settings first, so the other program's figures are seen; negative or non-finite values
    // read as 0.
    static LifetimeStatsReviewEvidence read(CommonSettings::UserDefaults& defaults);
};

} // namespace OrvoKeyboard
