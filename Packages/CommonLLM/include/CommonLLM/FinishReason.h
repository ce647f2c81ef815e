#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonLLM {

// Why a model stopped; written and read as its raw value.
class FinishReason {
public:
    enum Value { stop, length, toolCalls, contentFilter, unknown };

    constexpr FinishReason(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<FinishReason, 5>& allCases();
    static std::optional<FinishReason> fromRawValue(const QString& rawValue);
    QString rawValue() const;

    bool isComplete() const { return m_value == stop; }
    bool isTruncated() const { return m_value == length; }
    bool needsContinuation() const { return m_value == toolCalls; }
    bool isFiltered() const { return m_value == contentFilter; }

private:
    Value m_value;
};

} // namespace CommonLLM
