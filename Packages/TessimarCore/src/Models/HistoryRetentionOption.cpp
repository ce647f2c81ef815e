#include "RawValueLookup.h"

#include <TessimarCore/Models/HistoryRetentionOption.h>
#include <TessimarCore/Models/LocalizedStrings.h>

namespace TessimarCore {

const std::array<HistoryRetentionOption, 4>& HistoryRetentionOption::allCases() {
    static const std::array<HistoryRetentionOption, 4> cases{oneDay, oneWeek, oneMonth, forever};
    return cases;
}

std::optional<HistoryRetentionOption> HistoryRetentionOption::fromRawValue(const QString& rawValue) {
    return detail::fromRawValue<HistoryRetentionOption>(rawValue);
}

QString HistoryRetentionOption::rawValue() const {
    switch (m_value) {
    case oneDay:
        return QStringLiteral("1d");
    case oneWeek:
        return QStringLiteral("1w");
    case oneMonth:
        return QStringLiteral("1m");
    case forever:
        break;
    }
    return QStringLiteral("forever");
}

std::optional<double> HistoryRetentionOption::retentionInterval() const {
    constexpr double day = 86'400;
    switch (m_value) {
    case oneDay:
        return day;
    case oneWeek:
        return 7 * day;
    case oneMonth:
        return 30 * day;
    case forever:
        break;
    }
    return std::nullopt;
}

QString HistoryRetentionOption::displayName() const {
    switch (m_value) {
    case oneDay:
        return LocalizedStrings::localized(QStringLiteral("history.retention.oneDay"));
    case oneWeek:
        return LocalizedStrings::localized(QStringLiteral("history.retention.oneWeek"));
    case oneMonth:
        return LocalizedStrings::localized(QStringLiteral("history.retention.oneMonth"));
    case forever:
        break;
    }
    return LocalizedStrings::localized(QStringLiteral("history.retention.forever"));
}

} // namespace TessimarCore
