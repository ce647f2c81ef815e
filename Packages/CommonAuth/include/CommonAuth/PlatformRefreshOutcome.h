#pragma once

#include <CommonAuth/AuthLossEvidence.h>
#include <CommonAuth/PlatformTokenStorageFailure.h>

#include <optional>

namespace CommonAuth {

// What a proactive refresh of the platform credential came to.
struct PlatformRefreshOutcome {
    enum class Kind {
        storageUnavailable, // the credential could not be read, or not cleared (see failure)
        permanentFailure,   // the credential was lost for good and removed (see evidence)
        notNeeded,          // too soon after the last attempt, or the access token is fresh
        refreshed,          // a new pair was stored
        coalesced,          // another refresh was running; this call waited for it
        noTokenConfirmed,   // no platform credential is stored
        transientFailure,   // a passing failure, or a credential without generation
        stale,              // the credential changed underneath; nothing was written
    };

    Kind kind = Kind::notNeeded;
    std::optional<PlatformTokenStorageFailure> failure;
    std::optional<AuthLossEvidence> evidence;

    static PlatformRefreshOutcome of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }
    static PlatformRefreshOutcome storageUnavailable(PlatformTokenStorageFailure failure) {
        return {Kind::storageUnavailable, failure, std::nullopt};
    }
    static PlatformRefreshOutcome permanentFailure(AuthLossEvidence evidence) {
        return {Kind::permanentFailure, std::nullopt, evidence};
    }

    friend bool operator==(const PlatformRefreshOutcome&, const PlatformRefreshOutcome&) = default;
};

} // namespace CommonAuth
