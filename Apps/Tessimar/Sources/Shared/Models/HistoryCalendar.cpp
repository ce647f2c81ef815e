#include <Shared/Models/HistoryCalendar.h>
#include <Shared/Models/HistoryDateFormats.h>
#include <Shared/Models/RelativeTimeText.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QLocale>

#include <algorithm>

namespace OrvoKeyboard {

HistoryCalendar::HistoryCalendar(QDateTime now, QTimeZone zone)
    : m_now(std::move(now))
    , m_zone(std::move(zone)) {}

QString HistoryCalendar::formattedTime(const TranscriptionRecord& record) const {
    return QLocale().toString(record.createdAt.toTimeZone(m_zone).time(), QLocale::ShortFormat);
}

QString HistoryCalendar::dateGroupLabel(const TranscriptionRecord& record) const {
    const QDate day = record.createdAt.toTimeZone(m_zone).date();
    const QDate today = m_now.toTimeZone(m_zone).date();
    if (day == today)
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("history.dateGroup.today"));
    if (day == today.addDays(-1))
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("history.dateGroup.yesterday"));
    return QLocale().toString(day, HistoryDateFormats::longDate());
}

std::vector<HistoryCalendar::DateSection>
HistoryCalendar::groupedByDate(const std::vector<std::shared_ptr<TranscriptionRecord>>& records) const {
    std::vector<DateSection> sections;
    std::vector<QDate> days;
    for (const auto& record : records) {
        const QDate day = record->createdAt.toTimeZone(m_zone).date();
        const auto found = std::find(days.begin(), days.end(), day);
        if (found != days.end()) {
            sections[found - days.begin()].records.push_back(record);
            continue;
        }
        days.push_back(day);
        sections.push_back({day.startOfDay(m_zone), dateGroupLabel(*record), {record}});
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const DateSection& a, const DateSection& b) { return a.date > b.date; });
    return sections;
}

QString HistoryCalendar::safeRelativeTime(const QDateTime& date) const {
    return RelativeTimeText::forAge(date.secsTo(m_now));
}

} // namespace OrvoKeyboard
