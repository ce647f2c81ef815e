#pragma once

#include <TessimarCore/Models/KeyboardSession/CaptureControlOutcomeDocument.h>

#include <QDateTime>

#include <chrono>
#include <optional>

namespace TessimarCore {

// The two rules every reader of the capture-control outcome document applies first: the clock-rollback
// rebase (a document whose latest instant lies more than 5 s after now came from a later clock, and all
// its instants move back so the latest is now) and the expiry pruning. Pure: no lock, no input or output.
class CaptureControlOutcomeLifetimes {
public:
    // An armed fence not yet accepted, a cancelled fence and a tombstone.
    static constexpr std::chrono::seconds startupCancellationFenceTTL{90};
    // A terminal entry, and an accepted armed fence (from its acceptance).
    static constexpr std::chrono::seconds captureTerminalMailboxTTL{43'200};
    static constexpr std::chrono::seconds clockRollbackThreshold{5};

    // The shift applied, or nothing when the latest instant is at most 5 s after `now`.
    static std::optional<std::chrono::milliseconds>
    rebaseClockRollback(CaptureControlOutcomeDocument& document, const QDateTime& now);
    // Drops expired entries, then expired fences whose session has no entry left; order is kept.
    static void pruneExpiredRecords(CaptureControlOutcomeDocument& document, const QDateTime& now);
};

} // namespace TessimarCore
