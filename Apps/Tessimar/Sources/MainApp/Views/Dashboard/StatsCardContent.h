#pragma once

#include <Shared/Statistics/FormattedTime.h>

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace OrvoKeyboard {

// What one statistics tile of the dashboard shows: a symbol, the value as parts (numbers large, units
// small), a unit word after a single bare number, and a caption.
struct StatsCardContent {
    QString icon;
    FormattedTime timeComponents;
    // The parts joined.
    QString value;
    // Drawn after the parts; only ever beside a single bare number.
    std::optional<QString> unit;
    // Already localised.
    QString label;
    // The value in the accent colour rather than the primary one.
    bool accentValue = false;

    // "icon", "parts" (each "value" and "isUnit"), "value", "unit" (empty for none),
    // "label" and "accentValue", for QML.
    QVariantMap toVariantMap() const;

    // The dashboard's four tiles, in reading order: lifetime words, recording time (seconds, counted in
    // whole minutes), the speech rate and the time saved.
    static QList<StatsCardContent> dashboardTiles(qint64 words, double recordingSeconds,
                                                  const FormattedTime& speechRate, qint64 timeSavedMinutes);

    friend bool operator==(const StatsCardContent&, const StatsCardContent&) = default;
};

} // namespace OrvoKeyboard
