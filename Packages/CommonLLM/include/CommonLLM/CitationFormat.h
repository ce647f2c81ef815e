#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonLLM {

// How search results are cited in an answer; sent as its raw value.
class CitationFormat {
public:
    enum Value { number, refNumber };

    constexpr CitationFormat(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<CitationFormat, 2>& allCases();
    static std::optional<CitationFormat> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace CommonLLM
