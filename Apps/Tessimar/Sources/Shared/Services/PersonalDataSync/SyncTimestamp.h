#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The ISO 8601 internet date-time texts of the personal-data sync. The replicated dictionary writes UTC
// with exactly three fraction digits and "Z" (2025-03-01T09:15:42.123Z), so that text order is time order;
// the sync state writes whole seconds. Both forms, and numeric zone offsets, are read with and without
// fractions. Pure functions; safe from any thread.
namespace SyncTimestamp {

// "2025-03-01T09:15:42.123Z" (milliseconds, UTC).
QString withMilliseconds(const QDateTime& time);
// "2025-03-01T09:15:42Z" (the fraction dropped, UTC).
QString withSeconds(const QDateTime& time);
// A date-time with the letter T, colon-separated time, optional fraction and "Z" or "+hh:mm"; nothing for
// any other text.
std::optional<QDateTime> parse(const QString& text);
// The text of the dictionary's timestamps: parsable text rewritten with milliseconds, anything else
// unchanged (never an error).
QString normalizeISO8601(const QString& text);
// Code point order of two texts, a proper prefix first.
bool textLess(const QString& a, const QString& b);

} // namespace SyncTimestamp
} // namespace OrvoKeyboard
