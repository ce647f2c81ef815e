#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonLLM {

// The kind of one content part of a message; written and read as its raw value.
class ContentType {
public:
    enum Value { text, image, audio, video, file };

    constexpr ContentType(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<ContentType, 5>& allCases();
    // Exact, case-sensitive match; nothing for any other text.
    static std::optional<ContentType> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace CommonLLM
