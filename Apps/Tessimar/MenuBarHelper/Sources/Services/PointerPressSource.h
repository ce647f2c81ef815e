#pragma once

#include <QObject>
#include <QPoint>

namespace OrvoKeyboardHelper {

// Tells of pointer presses anywhere on the display, over other programs' windows too: the popover and the
// overlay's popups close on a press outside them. Main thread.
class PointerPressSource : public QObject {
    Q_OBJECT

public:
    // The buttons pointerPressed() names, by the X server's numbers.
    static constexpr int leftButton = 1;
    static constexpr int rightButton = 3;

    using QObject::QObject;

Q_SIGNALS:
    // A pointer button went down anywhere (not the wheel); where, in screen coordinates.
    void pointerPressed(QPoint globalPosition, int button);
};

} // namespace OrvoKeyboardHelper
