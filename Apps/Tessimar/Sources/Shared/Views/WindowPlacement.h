#pragma once

#include <QSize>

class QWindow;

namespace OrvoKeyboard {

// Where the programs' own small windows open: in the middle of the free area of the window's screen, the
// part the desktop's panels (and the tray among them) leave free. A window placed by nobody opened at the
// screen's corner, under a panel there. Main thread.
class WindowPlacement {
public:
    WindowPlacement() = delete;

    // Moves `window`, which is `size` large, there; nothing when it is on no screen.
    static void centreInFreeArea(QWindow& window, QSize size);
};

} // namespace OrvoKeyboard
