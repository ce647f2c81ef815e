#include "RawValueLookup.h"

#include <TessimarCore/Models/AutoCloseOption.h>
#include <TessimarCore/Models/LocalizedText.h>

namespace TessimarCore {

const std::array<AutoCloseOption, 7>& AutoCloseOption::allCases() {
    static const std::array<AutoCloseOption, 7> cases{fiveSeconds, oneMinute, fiveMinutes, tenMinutes,
                                                      oneHour,     sixHours,  never};
    return cases;
}

std::optional<AutoCloseOption> AutoCloseOption::fromRawValue(const QString& rawValue) {
    return detail::fromRawValue<AutoCloseOption>(rawValue);
}

QString AutoCloseOption::rawValue() const {
    switch (m_value) {
    case fiveSeconds:
        return QStringLiteral("5s");
    case oneMinute:
        return QStringLiteral("1min");
    case fiveMinutes:
        return QStringLiteral("5m");
    case tenMinutes:
        return QStringLiteral("10m");
    case oneHour:
        return QStringLiteral("1h");
    case sixHours:
        return QStringLiteral("6h");
    case never:
        break;
    }
    return QStringLiteral("never");
}

std::optional<double> AutoCloseOption::durationSeconds() const {
    switch (m_value) {
    case fiveSeconds:
        return 5;
    case oneMinute:
        return 60;
    case fiveMinutes:
        return 300;
    case tenMinutes:
        return 600;
    case oneHour:
        return 3'600;
    case sixHours:
        return 21'600;
    case never:
        break;
    }
    return std::nullopt;
}

QString AutoCloseOption::displayName() const {
    switch (m_value) {
    case fiveSeconds:
        return localizedText("ios.home.autoClose.5sec", "5 seconds");
    case oneMinute:
        return localizedText("ios.home.autoClose.1min", "1 minute");
    case fiveMinutes:
        return localizedText("ios.home.autoClose.5min", "5 minutes");
    case tenMinutes:
        return localizedText("ios.home.autoClose.10min", "10 minutes");
    case oneHour:
        return localizedText("ios.home.autoClose.1hour", "1 hour");
    case sixHours:
        return localizedText("ios.home.autoClose.6hours", "6 hours");
    case never:
        break;
    }
    return localizedText("ios.home.status.never", "Never");
}

} // namespace TessimarCore
