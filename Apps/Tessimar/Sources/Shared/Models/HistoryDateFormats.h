#pragma once

#include <QString>

namespace OrvoKeyboard {

// The date formats of the history's day groups and detail timestamps in the current locale, made once on
// first use: Qt's long format names the weekday, which these labels leave out.
namespace HistoryDateFormats {

// "March 8, 2026".
const QString& longDate();
// "Mar 8, 2026 3:04 PM".
const QString& mediumDateShortTime();

} // namespace HistoryDateFormats
} // namespace OrvoKeyboard
