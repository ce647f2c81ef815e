#pragma once

#include <CommonAuth/PlatformTokenStorageFailure.h>

#include <optional>

namespace CommonAuth {

// The outcome of a guarded change of the platform credential.
struct PlatformCredentialMutationResult {
    enum class Kind {
        unavailable, // the change did not run, or failed in storage (see failure)
        applied,     // the change was made
        stale,       // the stored credential is not the one the caller started from; nothing changed
        absent,      // no credential is stored; nothing changed
    };

    Kind kind = Kind::unavailable;
    std::optional<PlatformTokenStorageFailure> failure;

    static PlatformCredentialMutationResult unavailable(PlatformTokenStorageFailure failure) {
        return {Kind::unavailable, failure};
    }
    static PlatformCredentialMutationResult applied() { return {Kind::applied, std::nullopt}; }
    static PlatformCredentialMutationResult stale() { return {Kind::stale, std::nullopt}; }
    static PlatformCredentialMutationResult absent() { return {Kind::absent, std::nullopt}; }

    friend bool operator==(const PlatformCredentialMutationResult&,
                           const PlatformCredentialMutationResult&) = default;
};

} // namespace CommonAuth
