#include <Shared/Models/RelativeTimeText.h>
#include <TessimarCore/Models/LocalizedStrings.h>

namespace OrvoKeyboard {

namespace {

using TessimarCore::LocalizedStrings;

QString relativeTimeTextCount(const char* key, qint64 count) {
    return LocalizedStrings::localized(QString::fromLatin1(key)).arg(count);
}

} // namespace

QString RelativeTimeText::forAge(qint64 seconds) {
    constexpr qint64 minute = 60;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    constexpr qint64 week = 7 * day;
    constexpr qint64 month = 30 * day;
    constexpr qint64 year = 365 * day;
    if (seconds < minute)
        return LocalizedStrings::localized(QStringLiteral("popover.justNow"));
    if (seconds < hour)
        return relativeTimeTextCount("time.relative.minutes", seconds / minute);
    if (seconds < day)
        return relativeTimeTextCount("time.relative.hours", seconds / hour);
    if (seconds < week)
        return seconds < 2 * day ? LocalizedStrings::localized(QStringLiteral("time.relative.day"))
                                 : relativeTimeTextCount("time.relative.days", seconds / day);
    if (seconds < month)
        return relativeTimeTextCount("time.relative.weeks", seconds / week);
    if (seconds < year)
        return relativeTimeTextCount("time.relative.months", seconds / month);
    return relativeTimeTextCount("time.relative.years", seconds / year);
}

} // namespace OrvoKeyboard
