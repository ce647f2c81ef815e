#pragma once

namespace OrvoKeyboard {

// The usage statistics service. Store recovery needs only its check of the shared usage counters.
class StatsService {
public:
    // Whether the shared defaults hold usage counters above zero, so that an empty personal store means
    // lost history. No side effects.
    static bool sharedDefaultsContainCurrentUsageStats();
};

} // namespace OrvoKeyboard
