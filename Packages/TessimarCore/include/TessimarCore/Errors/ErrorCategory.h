#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// The coarse kind of a failure that reaches the user or the retry logic. The raw value is the case name.
class ErrorCategory {
public:
    enum Value {
        auth,       // not signed in, or the credentials were refused
        permission, // microphone access is not granted
        network,    // the service could not be reached or the connection failed
        noSpeech,   // the recording held no usable speech
        audioInput, // no usable input device
        server,     // the service answered with an error or an unusable result
        cancelled,  // the operation was cancelled; nothing is shown
        unknown,
    };

    constexpr ErrorCategory(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<ErrorCategory, 8>& allCases();
    static std::optional<ErrorCategory> fromRawValue(const QString& rawValue);
    QString rawValue() const;

private:
    Value m_value;
};

} // namespace TessimarCore
