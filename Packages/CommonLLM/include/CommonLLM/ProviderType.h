#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonLLM {

// The kind of an LLM provider; stored and sent as its raw value.
class ProviderType {
public:
    enum Value { direct, proxy, local, mock, stub };

    constexpr ProviderType(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<ProviderType, 5>& allCases();
    static std::optional<ProviderType> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace CommonLLM
