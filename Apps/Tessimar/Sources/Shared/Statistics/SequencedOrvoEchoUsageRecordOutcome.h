#pragma once

#include <Shared/Statistics/OrvoEchoUsageSnapshot.h>

#include <optional>

namespace OrvoKeyboard {

// A recorded reply, numbered from the same sequence as the maintenance passes.
struct SequencedOrvoEchoUsageRecordOutcome {
    quint64 sequence = 0;
    // The stored value afterwards; none when the lock was not taken or the value could not be written.
    std::optional<OrvoEchoUsageSnapshot> snapshot;
    // Whether this call counted the turn (false when it was counted before).
    bool counted = false;
};

} // namespace OrvoKeyboard
