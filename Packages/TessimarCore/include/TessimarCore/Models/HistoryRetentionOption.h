#pragma once

#include <QString>

#include <array>
#include <optional>

namespace TessimarCore {

// How long dictation history is kept. The cases stand from the shortest retention to none, and the
// history settings compare positions in that order (a shorter choice asks for confirmation).
class HistoryRetentionOption {
public:
    enum Value { oneDay, oneWeek, oneMonth, forever };

    static constexpr Value defaultOption = forever;
    // Kept as the stored value, a string, in the main program's standard defaults.
    static constexpr const char* userDefaultsKey = "OrvoKeyboard.History.RetentionPeriod";

    constexpr HistoryRetentionOption(Value value)
        : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static const std::array<HistoryRetentionOption, 4>& allCases();
    // Exact match of a stored value: "1d", "1w", "1m" (a month) or "forever".
    static std::optional<HistoryRetentionOption> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    // Seconds of history kept (a month is 30 days); nothing for forever.
    std::optional<double> retentionInterval() const;
    QString displayName() const;

private:
    Value m_value;
};

} // namespace TessimarCore
