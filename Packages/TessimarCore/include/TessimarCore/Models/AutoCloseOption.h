#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// How long a background recording session of the keyboard front end stays open. Neither desktop program
// reads or writes it.
class AutoCloseOption {
public:
    enum Value { fiveSeconds, oneMinute, fiveMinutes, tenMinutes, oneHour, sixHours, never };

    static constexpr Value defaultOption = fiveMinutes;
    static constexpr const char* userDefaultsKey = "OrvoKeyboard.BackgroundRecording.AutoClose";

    constexpr AutoCloseOption(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<AutoCloseOption, 7>& allCases();
    // Exact match of a stored value. One minute is "1min": "1m" is no option here.
    static std::optional<AutoCloseOption> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    // Seconds the session stays open; nothing for never.
    std::optional<double> durationSeconds() const;
    QString displayName() const;

private:
    Value m_value;
};

} // namespace TessimarCore
