#pragma once

#include <Shared/Statistics/FormattedTime.h>

#include <QtGlobal>

namespace OrvoKeyboard {

// Formats the usage counters for display: minutes as hours and minutes, word counts in thousands. The
// units are localisation keys ("time.unit.hourShort", "time.unit.minShort", "common.unit.word").
class StatsFormatter {
public:
    StatsFormatter() = delete;

    // Below 60: the number alone. A whole number of hours: the hours and the short hour unit. Otherwise
    // the hours, the short hour unit, a space, the remaining minutes and the short minute unit.
    static FormattedTime formatMinutesStructured(qint64 minutes);
    // The count (up to 999) or the count in thousands with one decimal ("1.5K", a ".0" dropped), then
    // the word unit.
    static FormattedTime formatWordCount(qint64 count);
};

} // namespace OrvoKeyboard
