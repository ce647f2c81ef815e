#include <CommonSettings/UserDefaults.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {

LifetimeStatsReviewEvidence LifetimeStatsReviewEvidence::read(CommonSettings::UserDefaults& defaults) {
    defaults.synchronize();
    const double time = defaults.doubleValue(timeKey);
    return {
        .count = std::max<qint64>(defaults.integer(countKey), 0),
        .time = std::isfinite(time) && time > 0 ? time : 0,
        .words = std::max<qint64>(defaults.integer(wordsKey), 0),
    };
}

} // namespace OrvoKeyboard
