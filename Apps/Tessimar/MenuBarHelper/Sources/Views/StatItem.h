#pragma once

#include <Shared/Statistics/FormattedTime.h>

#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// One counter tile of the popover's statistics row: a pre-formatted number whose digits and units are
// drawn in two sizes, and a caption under it.
struct StatItem {
    enum class ValueColor { primary, accent };

    std::optional<OrvoKeyboard::FormattedTime> timeComponents;
    QString value;
    std::optional<QString> unit;
    QString label;
    ValueColor valueColor = ValueColor::primary;

    // The three tiles, left to right: recording time, words, time saved.
    static QList<StatItem> tiles(qint64 totalRecordingMinutes, qint64 totalWordCount,
                                 qint64 timeSavedMinutes);

    // What the number row draws, in order; units in the small style, everything else in the number style.
    QList<OrvoKeyboard::FormattedTime::Component> numberRow() const;
    // The spacing of the number row: the parts sit flush, a lone value keeps its unit apart.
    int numberRowSpacing() const { return timeComponents ? 0 : 2; }

    friend bool operator==(const StatItem&, const StatItem&) = default;
};

} // namespace OrvoKeyboardHelper
