#pragma once

#include <Services/OverlayPanelShaping.h>

namespace OrvoKeyboardHelper {

// The overlay panel's shaping on X11: the input shape through XFixes, every desktop through EWMH
// _NET_WM_DESKTOP. Nothing happens without an X11 connection or without the window. Main thread.
class X11OverlayPanel final : public OverlayPanelShaping {
public:
    // The process's one.
    static X11OverlayPanel& shared();

    void setInputRegions(QWindow* window, const QList<QRect>& regions) override;
    void showOnEveryDesktop(QWindow* window) override;
};

} // namespace OrvoKeyboardHelper
