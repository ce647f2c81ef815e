#pragma once

class QWindow;

namespace OrvoKeyboard {

// The taskbar and pager entry of an X11 top-level window: _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER. On
// a mapped window the window manager is asked (the EWMH client message); on a hidden one the property is
// written, and Qt keeps it when it maps the window. False without an X11 connection or window.
namespace X11TaskbarState {

bool setSkipsTaskbar(QWindow* window, bool skips);
// Whether the window's state holds _NET_WM_STATE_SKIP_TASKBAR now.
bool skipsTaskbar(QWindow* window);
bool skipsPager(QWindow* window);

} // namespace X11TaskbarState
} // namespace OrvoKeyboard
