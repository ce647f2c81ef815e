#include "RawValueLookup.h"

#include <TessimarCore/Models/AutoCloseOption.h>
#include <TessimarCore/Models/LocalizedStrings.h>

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
        return LocalizedStrings::localized(QStringLiteral("home.autoClose.5sec"));
    case oneMinute:
        return LocalizedStrings::localized(QStringLiteral("home.autoClose.1min"));
    case fiveMinutes:
        return LocalizedStrings::localized(QStringLiteral("home.autoClose.5min"));
    case tenMinutes:
        return LocalizedStrings::localized(QStringLiteral("home.autoClose.10min"));
    case oneHour:
        return LocalizedStrings::localized(QStringLiteral("home.autoClose.1hour"));
    case sixHours:
        return LocalizedStrings::localized(QStringLiteral("home.autoClose.6hours"));
    case never:
        break;
    }
    return LocalizedStrings::localized(QStringLiteral("home.status.never"));
}

} // namespace TessimarCore
