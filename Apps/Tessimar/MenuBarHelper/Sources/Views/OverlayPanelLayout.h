#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

namespace OrvoKeyboardHelper {

// The overlay panel's size and the rectangles of it that take the pointer, panel-local with the origin at
// the bottom-left corner and y growing upwards.
struct OverlayPanelLayout {
    QList<QRectF> interactiveRegions;
    // Never below 1 by 1.
    QSizeF panelSize{1, 1};

    friend bool operator==(const OverlayPanelLayout&, const OverlayPanelLayout&) = default;
};

} // namespace OrvoKeyboardHelper
