#pragma once

#include <QList>
#include <QRect>

class QWindow;

namespace OrvoKeyboardHelper {

// What the overlay's panel asks of the window system beyond Qt's window flags. An implementation does
// nothing for a window it cannot reach. Main thread.
class OverlayPanelShaping {
public:
    virtual ~OverlayPanelShaping() = default;

    // Only `regions` (window coordinates, top-left origin) take pointer input; a click elsewhere goes to the
    // window below by the window system's own routing. Needs the window's native handle.
    virtual void setInputRegions(QWindow* window, const QList<QRect>& regions) = 0;
    // Shown on every desktop; staying above others comes with the stays-on-top flag.
    virtual void showOnEveryDesktop(QWindow* window) = 0;
};

} // namespace OrvoKeyboardHelper
