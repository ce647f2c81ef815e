#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonLLM {

// How hard a model reasons before answering; sent as its raw value.
class ReasoningEffort {
public:
    enum Value { low, medium, high };

    constexpr ReasoningEffort(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<ReasoningEffort, 3>& allCases();
    static std::optional<ReasoningEffort> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace CommonLLM
