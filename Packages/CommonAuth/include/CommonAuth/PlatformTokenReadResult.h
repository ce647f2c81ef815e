#pragma once

#include <CommonAuth/PlatformTokenStorageFailure.h>
#include <CommonAuth/StoredToken.h>

#include <variant>

namespace CommonAuth {

// What a read of the platform credential found: a token (always with a credential generation), storage
// that could not be read, or no credential.
struct PlatformTokenReadResult {
    struct Available {
        StoredToken token;
        friend bool operator==(const Available&, const Available&) = default;
    };
    struct Unavailable {
        PlatformTokenStorageFailure failure;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct Absent {
        friend bool operator==(const Absent&, const Absent&) = default;
    };

    std::variant<Available, Unavailable, Absent> value;

    static PlatformTokenReadResult available(StoredToken token) { return {Available{std::move(token)}}; }
    static PlatformTokenReadResult unavailable(PlatformTokenStorageFailure failure) {
        return {Unavailable{failure}};
    }
    static PlatformTokenReadResult absent() { return {Absent{}}; }

    // The token when available, else null.
    const StoredToken* token() const {
        const auto* available = std::get_if<Available>(&value);
        return available ? &available->token : nullptr;
    }
    // The failure when unavailable, else null.
    const PlatformTokenStorageFailure* failure() const {
        const auto* unavailable = std::get_if<Unavailable>(&value);
        return unavailable ? &unavailable->failure : nullptr;
    }
    bool isAbsent() const { return std::holds_alternative<Absent>(value); }

    friend bool operator==(const PlatformTokenReadResult&, const PlatformTokenReadResult&) = default;
};

} // namespace CommonAuth
