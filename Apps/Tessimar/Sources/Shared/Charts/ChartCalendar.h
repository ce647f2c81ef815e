#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace OrvoKeyboard {

// The days and clock hours of one time zone, as the usage chart splits time: a day runs from its first
// instant to the first instant of the next day (23 or 25 hours long on the days the clocks change), and an
// instant belongs to the clock hour its wall-clock time shows, so both passes through a repeated hour fall
// in one hour. Dates without a day of their own (an invalid date) give nothing.
class ChartCalendar {
public:
    explicit ChartCalendar(QTimeZone timeZone = QTimeZone::systemTimeZone());

    const QTimeZone& timeZone() const { return m_timeZone; }

    // The day `instant` falls on.
    QDate day(const QDateTime& instant) const;
    QDateTime startOfDay(const QDateTime& instant) const;
    // The first instant of the following day; nothing when that day cannot be formed.
    std::optional<QDateTime> startOfNextDay(const QDateTime& instant) const;
    // The clock hour, 0 to 23.
    int hour(const QDateTime& instant) const;
    // The same wall-clock time `days` days later (earlier when negative), moved on as the time zone moves
    // an hour that does not exist; nothing when that day cannot be formed.
    std::optional<QDateTime> addingDays(const QDateTime& instant, int days) const;
    bool isSameDay(const QDateTime& first, const QDateTime& second) const;

    friend bool operator==(const ChartCalendar&, const ChartCalendar&) = default;

private:
    QTimeZone m_timeZone;
};

} // namespace OrvoKeyboard
