#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// Which path produced the refinement last applied to a dictation.
class RefineResultSource {
public:
    enum Value {
        streaming,    // the streaming session's own refinement
        httpFallback, // the HTTP fallback's combined recognition and refinement
    };

    constexpr RefineResultSource(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const {
        return m_value == streaming ? QStringLiteral("streaming") : QStringLiteral("httpFallback");
    }
    // Exact, case-sensitive match of a raw value.
    static std::optional<RefineResultSource> fromRawValue(const QString& rawValue) {
        if (rawValue == QLatin1String("streaming"))
            return RefineResultSource(streaming);
        if (rawValue == QLatin1String("httpFallback"))
            return RefineResultSource(httpFallback);
        return std::nullopt;
    }

private:
    Value m_value;
};

} // namespace TessimarCore
