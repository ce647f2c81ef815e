#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace OrvoKeyboard {

// A day as its abbreviated month and its day of the month, in the order and the digits the locale uses
// ("May 12" in US English, "12. Mai" in German), without a year or weekday. ICU's pattern generator picks
// the locale's pattern for the skeleton "MMMd".
class MonthDayFormatter {
public:
    MonthDayFormatter() = delete;

    // The empty text for an invalid date or when ICU has no pattern for the locale.
    static QString format(const QDate& day, const QLocale& locale = QLocale());
};

} // namespace OrvoKeyboard
