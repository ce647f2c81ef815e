#pragma once

namespace OrvoKeyboard {

// Which review counters were zero when the statistics service's configuration captured them, before
// maintenance could change a counter; the review migration seeds only those.
struct ReviewLifetimeSeedEligibility {
    bool countWasZero = false;
    bool timeWasZero = false;
    bool wordsWasZero = false;
};

} // namespace OrvoKeyboard
