#include <Shared/Statistics/StatsFormatter.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QVariantList>

#include <MainApp/Views/Dashboard/StatsCardContent.h>
#include <cmath>

namespace OrvoKeyboard {

namespace {

using TessimarCore::LocalizedStrings;

bool isSingleNumber(const FormattedTime& time) {
    return time.components.size() == 1 && !time.components.first().isUnit;
}

// `unitKey`: the unit word's key after a single bare number; none for no unit word.
StatsCardContent tile(const QString& icon, FormattedTime parts, const QString& labelKey, bool accent,
                      const std::optional<QString>& unitKey = std::nullopt) {
    std::optional<QString> unit;
    if (unitKey && isSingleNumber(parts))
        unit = LocalizedStrings::localized(*unitKey);
    const QString value = parts.displayString();
    return {icon, std::optional(std::move(parts)),       value,
            unit, LocalizedStrings::localized(labelKey), accent};
}

} // namespace

std::optional<QString> StatsCardContent::drawnUnit() const {
    if (timeComponents && !isSingleNumber(*timeComponents))
        return std::nullopt;
    return unit;
}

QVariantMap StatsCardContent::toVariantMap() const {
    QVariantList parts;
    if (timeComponents)
        for (const FormattedTime::Component& part : timeComponents->components)
            parts.append(
                QVariantMap{{QStringLiteral("value"), part.value}, {QStringLiteral("isUnit"), part.isUnit}});
    return {{QStringLiteral("icon"), icon},
            {QStringLiteral("hasParts"), timeComponents.has_value()},
            {QStringLiteral("parts"), parts},
            {QStringLiteral("value"), value},
            {QStringLiteral("unit"), drawnUnit().value_or(QString())},
            {QStringLiteral("label"), label},
            {QStringLiteral("accentValue"), accentValue}};
}

QList<StatsCardContent> StatsCardContent::dashboardTiles(qint64 words, double recordingSeconds,
                                                         const FormattedTime& speechRate,
                                                         qint64 timeSavedMinutes) {
    const QString minuteUnit = QStringLiteral("common.unit.min");
    // Below a minute the whole seconds, as the day's chart beside the tile counts them.
    const auto seconds = qint64(std::trunc(recordingSeconds));
    const bool underAMinute = seconds >= 1 && seconds < 60;
    const FormattedTime recordingTime = underAMinute ? FormattedTime{{{QString::number(seconds), false}}}
                                                     : StatsFormatter::formatMinutesStructured(seconds / 60);
    return {tile(QStringLiteral("mic"), StatsFormatter::formatWordCount(words),
                 QStringLiteral("dashboard.totalWords"), false),
            tile(QStringLiteral("clock"), recordingTime, QStringLiteral("dashboard.totalTime"), false,
                 underAMinute ? QStringLiteral("common.unit.sec") : minuteUnit),
            tile(QStringLiteral("gauge.with.dots.needle.33percent"), speechRate,
                 QStringLiteral("dashboard.speechRate"), false),
            tile(QStringLiteral("hourglass"), StatsFormatter::formatMinutesStructured(timeSavedMinutes),
                 QStringLiteral("dashboard.timeSaved"), true, minuteUnit)};
}

} // namespace OrvoKeyboard
