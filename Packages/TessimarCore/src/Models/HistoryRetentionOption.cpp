#include "RawValueLookup.h"

#include <TessimarCore/Models/HistoryRetentionOption.h>
#include <TessimarCore/Models/LocalizedText.h>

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
        return localizedText("history.retention.oneDay", "1 day");
    case oneWeek:
        return localizedText("history.retention.oneWeek", "1 week");
    case oneMonth:
        return localizedText("history.retention.oneMonth", "1 month");
    case forever:
        break;
    }
    return localizedText("history.retention.forever", "Forever");
}

} // namespace TessimarCore
