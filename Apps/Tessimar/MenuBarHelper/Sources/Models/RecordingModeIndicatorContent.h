#pragma once

#include <QString>

namespace OrvoKeyboardHelper {

// The row above the pill that names the recording's mode: a symbol of the overlay's icon set and a
// localised label.
struct RecordingModeIndicatorContent {
    QString icon;
    QString text;

    friend bool operator==(const RecordingModeIndicatorContent&,
                           const RecordingModeIndicatorContent&) = default;
};

} // namespace OrvoKeyboardHelper
