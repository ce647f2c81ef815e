#pragma once

#include <Shared/Database/PersonalStoreFailure.h>
#include <Shared/Database/PersonalStoreSnapshot.h>

#include <variant>

namespace OrvoKeyboard {

// The raw inspection's verdict on a personal store file.
struct PersonalStoreInspection {
    struct Valid {
        PersonalStoreSnapshot snapshot;
    };
    struct Unreadable {
        PersonalStoreFailure failure;
    };
    struct Missing {};

    std::variant<Valid, Unreadable, Missing> result;

    bool isValid() const { return std::holds_alternative<Valid>(result); }
    bool isMissing() const { return std::holds_alternative<Missing>(result); }
    bool isUnreadable() const { return std::holds_alternative<Unreadable>(result); }
    // Valid with something in it.
    bool isValidAndNonEmpty() const { return isValid() && !std::get<Valid>(result).snapshot.isEmpty(); }
    const PersonalStoreSnapshot* snapshot() const {
        const auto* valid = std::get_if<Valid>(&result);
        return valid ? &valid->snapshot : nullptr;
    }
    const PersonalStoreFailure* failure() const {
        const auto* unreadable = std::get_if<Unreadable>(&result);
        return unreadable ? &unreadable->failure : nullptr;
    }
};

} // namespace OrvoKeyboard
