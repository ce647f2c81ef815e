#include <Shared/Charts/ChartCalendar.h>

namespace OrvoKeyboard {

ChartCalendar::ChartCalendar(QTimeZone timeZone)
    : m_timeZone(std::move(timeZone)) {}

QDate ChartCalendar::day(const QDateTime& instant) const {
    return instant.toTimeZone(m_timeZone).date();
}

QDateTime ChartCalendar::startOfDay(const QDateTime& instant) const {
    return day(instant).startOfDay(m_timeZone);
}

std::optional<QDateTime> ChartCalendar::startOfNextDay(const QDateTime& instant) const {
    const QDate next = day(instant).addDays(1);
    const QDateTime start = next.startOfDay(m_timeZone);
    if (!start.isValid())
        return std::nullopt;
    return start;
}

int ChartCalendar::hour(const QDateTime& instant) const {
    return instant.toTimeZone(m_timeZone).time().hour();
}

std::optional<QDateTime> ChartCalendar::addingDays(const QDateTime& instant, int days) const {
    const QDateTime local = instant.toTimeZone(m_timeZone);
    const QDateTime moved(local.date().addDays(days), local.time(), m_timeZone);
    if (!moved.isValid())
        return std::nullopt;
    return moved;
}

bool ChartCalendar::isSameDay(const QDateTime& first, const QDateTime& second) const {
    return first.isValid() && second.isValid() && day(first) == day(second);
}

} // namespace OrvoKeyboard
