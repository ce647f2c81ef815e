#include <Shared/Statistics/StatsFormatter.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <Views/StatItem.h>

namespace OrvoKeyboardHelper {
namespace {

using OrvoKeyboard::FormattedTime;
using OrvoKeyboard::StatsFormatter;

using TessimarCore::LocalizedStrings;

bool isLoneNumber(const FormattedTime& time) {
    return time.components.size() == 1 && !time.components.first().isUnit;
}

// A minutes counter: under an hour the bare number takes the minute unit after it.
StatItem minutesTile(qint64 minutes, QString label, StatItem::ValueColor color) {
    const FormattedTime time = StatsFormatter::formatMinutesStructured(minutes);
    std::optional<QString> unit;
    if (isLoneNumber(time))
        unit = LocalizedStrings::localized(QStringLiteral("common.unit.min"));
    return {time, time.displayString(), unit, std::move(label), color};
}

} // namespace

QList<StatItem> StatItem::tiles(qint64 totalRecordingMinutes, qint64 totalWordCount,
                                qint64 timeSavedMinutes) {
    const FormattedTime words = StatsFormatter::formatWordCount(totalWordCount);
    return {minutesTile(totalRecordingMinutes,
                        LocalizedStrings::localized(QStringLiteral("popover.stats.totalTime")),
                        ValueColor::primary),
            {words, words.displayString(), std::nullopt,
             LocalizedStrings::localized(QStringLiteral("popover.stats.words")), ValueColor::primary},
            minutesTile(timeSavedMinutes,
                        LocalizedStrings::localized(QStringLiteral("popover.stats.timeSaved")),
                        ValueColor::accent)};
}

QList<FormattedTime::Component> StatItem::numberRow() const {
    if (!timeComponents) {
        QList<FormattedTime::Component> row{{value, false}};
        if (unit)
            row.append({*unit, true});
        return row;
    }
    QList<FormattedTime::Component> row = timeComponents->components;
    if (isLoneNumber(*timeComponents) && unit)
        row.append({*unit, true});
    return row;
}

} // namespace OrvoKeyboardHelper
