#pragma once

#include <memory>

namespace OrvoKeyboard {

struct LifetimeStatsState;

// The staged rows the statistics service holds, as objects of one model context: the review row, and
// until the baseline is committed the seed row and the pre-baseline accumulator.
struct IOSLifetimeStagingHandles {
    std::shared_ptr<LifetimeStatsState> review;
    std::shared_ptr<LifetimeStatsState> seed;
    std::shared_ptr<LifetimeStatsState> prebaselineAccumulator;
};

} // namespace OrvoKeyboard
