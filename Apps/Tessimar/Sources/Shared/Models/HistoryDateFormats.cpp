#include <Shared/Models/HistoryDateFormats.h>

#include <QLocale>
#include <QRegularExpression>

namespace OrvoKeyboard::HistoryDateFormats {

const QString& longDate() {
    static const QString format = [] {
        QString date = QLocale().dateFormat(QLocale::LongFormat);
        date.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
        return date.trimmed();
    }();
    return format;
}

const QString& mediumDateShortTime() {
    static const QString format = [] {
        QString date = longDate();
        date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        return date + QLatin1Char(' ') + QLocale().timeFormat(QLocale::ShortFormat);
    }();
    return format;
}

} // namespace OrvoKeyboard::HistoryDateFormats
