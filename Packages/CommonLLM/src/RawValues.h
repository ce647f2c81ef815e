#pragma once

#include <QString>

#include <optional>

namespace CommonLLM {

// The case of an enumeration with raw values whose raw value equals `rawValue` exactly.
template <typename T>
std::optional<T> caseWithRawValue(const QString& rawValue) {
    for (const T value : T::allCases()) {
        if (value.rawValue() == rawValue)
            return value;
    }
    return std::nullopt;
}

} // namespace CommonLLM
