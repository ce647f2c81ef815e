#pragma once

#include <Shared/Statistics/FormattedTime.h>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace OrvoKeyboard {

// What one statistics tile of the dashboard shows: a symbol, the value, and a caption. The value comes
// either as parts (numbers large, units small, a unit word after a single bare number) or, without parts,
// as one text with an optional unit word after it.
struct StatsCardContent {
    QString icon;
    // The value as parts; none: `value` and `unit` are drawn instead.
    std::optional<FormattedTime> timeComponents;
    // The value as one text: the parts joined, when there are parts.
    QString value;
    // Drawn after the value: without parts always, with parts only after a single bare number.
    std::optional<QString> unit;
    // Already localised.
    QString label;
    // The value in the accent colour rather than the primary one.
    bool accentValue = false;

    // The unit word the tile draws, by the rule above.
    std::optional<QString> drawnUnit() const;
    // "icon", "hasParts", "parts" (each "value" and "isUnit"; empty without parts), "value", "unit" (the
    // drawn unit, empty for none), "label" and "accentValue", for QML.
    QVariantMap toVariantMap() const;

    // The dashboard's four tiles, in reading order: lifetime words, recording time (seconds, shown in
    // whole seconds below a minute and in whole minutes from one on), the speech rate and the time saved.
    static QList<StatsCardContent> dashboardTiles(qint64 words, double recordingSeconds,
                                                  const FormattedTime& speechRate, qint64 timeSavedMinutes);

    friend bool operator==(const StatsCardContent&, const StatsCardContent&) = default;
};

} // namespace OrvoKeyboard
