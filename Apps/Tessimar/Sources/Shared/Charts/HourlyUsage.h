#pragma once

#include <QtGlobal>

namespace OrvoKeyboard {

// One bar of the day chart: the speaking time counted in one clock hour. Minutes that are not a number
// never equal anything, so a list holding one always reads as changed.
struct HourlyUsage {
    // 0 to 23.
    qint64 hour = 0;
    // Seconds attributed to the hour, divided by 60.
    double minutes = 0;

    friend bool operator==(const HourlyUsage&, const HourlyUsage&) = default;
};

} // namespace OrvoKeyboard
