#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace OrvoKeyboard {

struct TranscriptionRecord;

// The history's records on the user's calendar: the time of day, the label of the day, the grouping by day
// and how long ago, all in the current locale, as seen at `now` in `zone`.
class HistoryCalendar {
public:
    struct DateSection {
        // The start of the day in the calendar's time zone.
        QDateTime date;
        QString label;
        std::vector<std::shared_ptr<TranscriptionRecord>> records;
    };

    explicit HistoryCalendar(QDateTime now = QDateTime::currentDateTimeUtc(),
                             QTimeZone zone = QTimeZone::systemTimeZone());

    // The record's creation time of day, short format.
    QString formattedTime(const TranscriptionRecord& record) const;
    // "Today", "Yesterday" or the long date of the record's day.
    QString dateGroupLabel(const TranscriptionRecord& record) const;
    // Sections by day, newest day first; records keep their order within a day.
    std::vector<DateSection>
    groupedByDate(const std::vector<std::shared_ptr<TranscriptionRecord>>& records) const;
    // How long before now `date` was, as RelativeTimeText writes an age.
    QString safeRelativeTime(const QDateTime& date) const;

private:
    QDateTime m_now;
    QTimeZone m_zone;
};

} // namespace OrvoKeyboard
