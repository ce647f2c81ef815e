#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonLLM {

// How the proxy weighs its choice of model; sent in "X-Routing-Strategy" as its raw value.
class RoutingStrategy {
public:
    enum Value { cost, latency, quality, balanced };

    constexpr RoutingStrategy(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<RoutingStrategy, 4>& allCases();
    static std::optional<RoutingStrategy> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace CommonLLM
