#include <CommonSettings/UserDefaults.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {

LifetimeStatsReviewEvidence LifetimeStatsReviewEvidence::read(CommonSettings::UserDefaults& defaults) {
    defaults.synchronize();
    const double time = defaults.doubleValue(QStringLiteral("review.lifetimeDictationTime"));
    return {
        .count = std::max<qint64>(defaults.integer(QStringLiteral("review.lifetimeDictationCount")), 0),
        .time = std::isfinite(time) && time > 0 ? time : 0,
        .words = std::max<qint64>(defaults.integer(QStringLiteral("review.lifetimeDictationWords")), 0),
    };
}

} // namespace OrvoKeyboard
