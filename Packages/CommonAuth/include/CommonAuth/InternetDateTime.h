#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace CommonAuth {

// Internet date-times in their basic form, as the services write them: "2025-03-01T08:30:00Z" or with a
// signed "+01:00" offset; whole seconds only.
namespace InternetDateTime {

// The instant in UTC, or nothing for any other form (fractional seconds, no zone, not a date).
std::optional<QDateTime> parse(const QString& text);
// "yyyy-MM-ddTHH:mm:ssZ" in UTC.
QString format(const QDateTime& dateTime);

} // namespace InternetDateTime
} // namespace CommonAuth
