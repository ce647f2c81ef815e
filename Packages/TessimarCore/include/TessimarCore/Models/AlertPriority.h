#pragma once

#include <optional>

namespace TessimarCore {

// How urgent an alert is: a smaller value is a higher priority.
class AlertPriority {
public:
    enum Value { critical = 1, system = 2, important = 3, feature = 4, informational = 5 };

    constexpr AlertPriority(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static constexpr std::optional<AlertPriority> fromRawValue(int rawValue) {
        if (rawValue < critical || rawValue > informational)
            return std::nullopt;
        return AlertPriority(static_cast<Value>(rawValue));
    }
    constexpr int rawValue() const { return m_value; }
    // Strictly higher priority (strictly smaller value).
    constexpr bool outranks(AlertPriority other) const { return m_value < other.m_value; }

private:
    Value m_value;
};

} // namespace TessimarCore
