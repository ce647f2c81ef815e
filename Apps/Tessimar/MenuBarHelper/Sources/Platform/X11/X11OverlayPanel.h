#pragma once

#include <QList>
#include <QRect>

class QWindow;

namespace OrvoKeyboardHelper {

// What the overlay's panel asks of the X server beyond Qt's window flags. Nothing happens without an
// X11 connection or without the window. Main thread.
namespace X11OverlayPanel {

// Only `regions` (window coordinates, top-left origin) take pointer input; a click elsewhere goes to the
// window below by the server's own routing. Needs the window's native handle.
void setInputRegions(QWindow* window, const QList<QRect>& regions);
// Sticky on every desktop (EWMH _NET_WM_DESKTOP); staying above others comes with the stays-on-top flag.
void showOnEveryDesktop(QWindow* window);

} // namespace X11OverlayPanel
} // namespace OrvoKeyboardHelper
