#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonLLM {

// How a web search is run; sent as its raw value.
class SearchStrategy {
public:
    enum Value { turbo, max, agent };

    constexpr SearchStrategy(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<SearchStrategy, 3>& allCases();
    static std::optional<SearchStrategy> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace CommonLLM
