#include <Shared/Services/PersonalDataSync/SyncTimestamp.h>

namespace OrvoKeyboard::SyncTimestamp {

namespace {

// The value of `count` ASCII digits at `position`, or -1.
int digits(const QString& text, qsizetype position, int count) {
    if (position + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text.at(position + i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

bool charAt(const QString& text, qsizetype position, char16_t expected) {
    return position < text.size() && text.at(position).unicode() == expected;
}

} // namespace

QString withMilliseconds(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString withSeconds(const QDateTime& time) {
    QDateTime whole = time.toUTC();
    whole.setTime(QTime(whole.time().hour(), whole.time().minute(), whole.time().second()));
    return whole.toString(Qt::ISODate);
}

std::optional<QDateTime> parse(const QString& text) {
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !charAt(text, 4, u'-') ||
        !charAt(text, 7, u'-') || !charAt(text, 10, u'T') || !charAt(text, 13, u':') ||
        !charAt(text, 16, u':'))
        return std::nullopt;
    qsizetype position = 19;
    int milliseconds = 0;
    if (charAt(text, position, u'.')) {
        ++position;
        int fractionDigits = 0;
        while (position < text.size() && text.at(position).isDigit() && text.at(position).unicode() < 0x80) {
            if (fractionDigits < 3)
                milliseconds = milliseconds * 10 + (text.at(position).unicode() - u'0');
            ++fractionDigits;
            ++position;
        }
        if (fractionDigits == 0)
            return std::nullopt;
        for (int i = fractionDigits; i < 3; ++i)
            milliseconds *= 10;
    }
    int offsetSeconds = 0;
    if (charAt(text, position, u'Z') && position + 1 == text.size()) {
        offsetSeconds = 0;
    } else if ((charAt(text, position, u'+') || charAt(text, position, u'-')) &&
               position + 6 == text.size()) {
        const int offsetHours = digits(text, position + 1, 2);
        const int offsetMinutes = digits(text, position + 4, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || !charAt(text, position + 3, u':') || offsetHours > 23 ||
            offsetMinutes > 59)
            return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (charAt(text, position, u'-') ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

QString normalizeISO8601(const QString& text) {
    if (const auto date = parse(text))
        return withMilliseconds(*date);
    return text;
}

bool textLess(const QString& a, const QString& b) {
    // UTF-16 order is code point order unless a surrogate meets a unit from U+E000 up.
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        const bool xSurrogate = QChar::isSurrogate(x);
        const bool ySurrogate = QChar::isSurrogate(y);
        if (xSurrogate != ySurrogate)
            return ySurrogate;
        return x < y;
    }
    return a.size() < b.size();
}

} // namespace OrvoKeyboard::SyncTimestamp
