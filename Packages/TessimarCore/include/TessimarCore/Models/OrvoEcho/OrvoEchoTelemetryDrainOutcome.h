#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoTelemetryDrainBatch.h>

#include <variant>

namespace TessimarCore {

// The result of one drain of the telemetry queue: `Claimed` hands the batch over (it has left the queue);
// `Empty` found nothing of the expected epoch; `Deferred` could not lock or write now; `IdentityMismatch`
// found another epoch, a quarantined or reset queue, an unreadable file or none.
struct OrvoEchoTelemetryDrainOutcome {
    struct Claimed {
        OrvoEchoTelemetryDrainBatch batch;
        friend bool operator==(const Claimed&, const Claimed&) = default;
    };
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    struct Deferred {
        friend bool operator==(const Deferred&, const Deferred&) = default;
    };
    struct IdentityMismatch {
        friend bool operator==(const IdentityMismatch&, const IdentityMismatch&) = default;
    };

    std::variant<Claimed, Empty, Deferred, IdentityMismatch> value;

    friend bool operator==(const OrvoEchoTelemetryDrainOutcome&,
                           const OrvoEchoTelemetryDrainOutcome&) = default;
};

} // namespace TessimarCore
