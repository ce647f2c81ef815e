#include <Shared/Statistics/StatsFormatter.h>
#include <TessimarCore/Models/LocalizedStrings.h>

namespace OrvoKeyboard {
namespace {

using TessimarCore::LocalizedStrings;

FormattedTime::Component number(const QString& text) {
    return {text, false};
}

FormattedTime::Component unit(const QString& text) {
    return {text, true};
}

} // namespace

FormattedTime StatsFormatter::formatMinutesStructured(qint64 minutes) {
    if (minutes < 60)
        return {{number(QString::number(minutes))}};
    const QString hourUnit = LocalizedStrings::localized(QStringLiteral("time.unit.hourShort"));
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return {{number(QString::number(hours)), unit(hourUnit)}};
    return {{number(QString::number(hours)), unit(hourUnit), number(QStringLiteral(" ")),
             number(QString::number(rest)),
             unit(LocalizedStrings::localized(QStringLiteral("time.unit.minShort")))}};
}

FormattedTime StatsFormatter::formatWordCount(qint64 count) {
    QString text;
    if (count <= 999) {
        text = QString::number(count);
    } else {
        text = QString::asprintf("%.1f", double(count) / 1000.0);
        if (text.endsWith(QLatin1String(".0")))
            text.chop(2);
        text += QLatin1Char('K');
    }
    return {
        {number(text), unit(LocalizedStrings::localizedCount(QStringLiteral("common.unit.word"), count))}};
}

StatsFormatter::ChartTotal StatsFormatter::formatChartTotal(qint64 seconds) {
    if (seconds >= 1 && seconds <= 59)
        return {QString::number(seconds), LocalizedStrings::localized(QStringLiteral("common.unit.sec"))};
    return {QString::number(seconds / 60), LocalizedStrings::localized(QStringLiteral("common.unit.min"))};
}

} // namespace OrvoKeyboard
