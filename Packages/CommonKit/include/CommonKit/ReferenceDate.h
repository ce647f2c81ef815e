#pragma once

#include <QDateTime>

namespace CommonKit {

// Dates kept as seconds since 2001-01-01 00:00:00 UTC, the epoch of the records, store columns and
// shared-settings values the programs and the core package keep. Millisecond precision, UTC.
namespace ReferenceDate {

double secondsSinceReference(const QDateTime& date);
// An invalid date for a count no date has (not a number, or beyond about 292 million years).
QDateTime fromSecondsSinceReference(double seconds);

} // namespace ReferenceDate
} // namespace CommonKit
