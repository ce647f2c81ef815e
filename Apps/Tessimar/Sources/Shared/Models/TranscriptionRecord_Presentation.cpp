#include <Shared/Models/HistoryDateFormats.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

QString relativeAgo(qint64 seconds) {
    constexpr qint64 minute = 60, hour = 3600, day = 86400;
    const auto text = [](const char* source, qint64 count) {
        return QCoreApplication::translate("HistoryRelativeTime", source, nullptr, int(count));
    };
    if (seconds < hour)
        return text("%n min. ago", seconds / minute);
    if (seconds < day)
        return text("%n hr. ago", seconds / hour);
    const qint64 days = seconds / day;
    if (days < 7)
        return days == 1 ? text("%n day ago", days) : text("%n days ago", days);
    if (days < 30)
        return text("%n wk. ago", days / 7);
    if (days < 365)
        return text("%n mo. ago", days / 30);
    return text("%n yr. ago", days / 365);
}

} // namespace

std::optional<QString> TranscriptionRecord::formattedDuration() const {
    if (!duration)
        return std::nullopt;
    // A stored value no finite clock could give reads as nothing recorded.
    if (!std::isfinite(*duration))
        return QStringLiteral("0s");
    const qint64 seconds = qint64(std::trunc(std::clamp(*duration, -1e12, 1e12)));
    if (seconds > 59)
        return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
    if (seconds != 0)
        return QString::number(seconds) + QLatin1Char('s');
    return *duration > 0 ? QString::asprintf("%.1fs", *duration) : QStringLiteral("0s");
}

QString TranscriptionRecord::formattedTime(const QTimeZone& zone) const {
    return QLocale().toString(createdAt.toTimeZone(zone).time(), QLocale::ShortFormat);
}

QString TranscriptionRecord::dateGroupLabel(const QDateTime& now, const QTimeZone& zone) const {
    const QDate day = createdAt.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("history.dateGroup.today"));
    if (day == today.addDays(-1))
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("history.dateGroup.yesterday"));
    return QLocale().toString(day, HistoryDateFormats::longDate());
}

std::vector<TranscriptionRecord::DateSection>
TranscriptionRecord::groupedByDate(const std::vector<std::shared_ptr<TranscriptionRecord>>& records,
                                   const QDateTime& now, const QTimeZone& zone) {
    std::vector<DateSection> sections;
    std::vector<QDate> days;
    for (const auto& record : records) {
        const QDate day = record->createdAt.toTimeZone(zone).date();
        const auto found = std::find(days.begin(), days.end(), day);
        if (found != days.end()) {
            sections[found - days.begin()].records.push_back(record);
            continue;
        }
        days.push_back(day);
        sections.push_back({day.startOfDay(zone), record->dateGroupLabel(now, zone), {record}});
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const DateSection& a, const DateSection& b) { return a.date > b.date; });
    return sections;
}

QString TranscriptionRecord::safeRelativeTime(const QDateTime& date, const QDateTime& now) {
    const qint64 seconds = date.secsTo(now);
    if (seconds < 60)
        return TessimarCore::LocalizedStrings::localized(QStringLiteral("popover.justNow"));
    return relativeAgo(seconds);
}

Predicate TranscriptionRecord::historySearchPredicate(const QString& text) {
    return Predicate::containsIgnoringCaseAndDiacritics(QStringLiteral("editedText"), text) ||
           Predicate::containsIgnoringCaseAndDiacritics(QStringLiteral("refinedText"), text) ||
           Predicate::containsIgnoringCaseAndDiacritics(QStringLiteral("errorReason"), text);
}

} // namespace OrvoKeyboard
