#pragma once

#include <Shared/Statistics/FormattedTime.h>

#include <QtGlobal>

namespace OrvoKeyboard {

// Formats the usage counters for display: minutes as hours and minutes, word counts in thousands, the
// chart's day total in seconds or minutes. The units are localisation keys ("time.unit.hourShort",
// "time.unit.minShort", "common.unit.word", "common.unit.sec", "common.unit.min").
class StatsFormatter {
public:
    StatsFormatter() = delete;

    // Below 60: the number alone. A whole number of hours: the hours and the short hour unit. Otherwise
    // the hours, the short hour unit, a space, the remaining minutes and the short minute unit.
    static FormattedTime formatMinutesStructured(qint64 minutes);
    // The count (up to 999) or the count in thousands with one decimal ("1.5K", a ".0" dropped), then
    // the word unit.
    static FormattedTime formatWordCount(qint64 count);

    struct ChartTotal {
        QString value;
        QString unit;

        friend bool operator==(const ChartTotal&, const ChartTotal&) = default;
    };
    // 1 to 59 s as seconds; anything else (0, negative, a minute and more) as whole minutes, truncated.
    static ChartTotal formatChartTotal(qint64 seconds);
};

} // namespace OrvoKeyboard
