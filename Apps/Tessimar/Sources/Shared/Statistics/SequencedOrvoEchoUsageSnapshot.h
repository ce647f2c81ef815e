#pragma once

#include <Shared/Statistics/OrvoEchoUsageSnapshot.h>

#include <optional>

namespace OrvoKeyboard {

// A maintenance pass's result, numbered by the worker so that an older one never overwrites a newer one.
struct SequencedOrvoEchoUsageSnapshot {
    quint64 sequence = 0;
    // None when the pass did not take the lock or could not write its repair.
    std::optional<OrvoEchoUsageSnapshot> snapshot;
};

} // namespace OrvoKeyboard
