#pragma once

#include <cmath>
#include <type_traits>
#include <utility>

namespace CommonKit {

// Whether writing `value` over `stored` is a change observers must hear of. NaN always is, since it equals
// nothing, not even itself.
template <typename T>
bool differs(const T& stored, const T& value) {
    if constexpr (std::is_floating_point_v<T>)
        return stored != value || std::isnan(stored) || std::isnan(value);
    else
        return !(stored == value);
}

// Stores `value` in `owner`'s member; calls `changed` (the property's notify signal) only when it differs
// from what was stored. Whether it did.
template <typename Owner, typename T>
bool assignOnChange(Owner* owner, T& stored, T value, void (Owner::*changed)()) {
    const bool changes = differs(stored, value);
    stored = std::move(value);
    if (changes)
        (owner->*changed)();
    return changes;
}

} // namespace CommonKit
