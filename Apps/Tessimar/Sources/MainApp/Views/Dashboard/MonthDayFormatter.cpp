#include <QTimeZone>

#include <MainApp/Views/Dashboard/MonthDayFormatter.h>
#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace OrvoKeyboard {

namespace {

icu::UnicodeString unicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString text(const icu::UnicodeString& unicodeText) {
    return QString(reinterpret_cast<const QChar*>(unicodeText.getBuffer()), unicodeText.length());
}

} // namespace

QString MonthDayFormatter::format(const QDate& day, const QLocale& locale) {
    if (!day.isValid())
        return {};
    const icu::Locale icuLocale(locale.name().toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(unicode(QStringLiteral("MMMd")), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat formatter(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return {};
    // The day is formatted as its noon in UTC, so no time zone moves it to a neighbour.
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    const QDateTime noon(day, QTime(12, 0), QTimeZone::utc());
    icu::UnicodeString formatted;
    formatter.format(UDate(noon.toMSecsSinceEpoch()), formatted);
    return text(formatted);
}

} // namespace OrvoKeyboard
