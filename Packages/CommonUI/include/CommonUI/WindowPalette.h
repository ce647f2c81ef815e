#pragma once

#include <QObject>

class QQuickWindow;

namespace CommonUI {

// Makes the application palette every Quick window's own. Qt 6.4's stock controls take the style's light
// palette when they are built, whatever the application palette, and only a palette change reaches those
// already built; a palette the window itself sets reaches both, and every control built in it later. So a
// window takes the application palette as its own when it is shown, and again at every change of it.
// Popups are not reached: Qt does not hand them the window's palette.
class WindowPalette final : public QObject {
    Q_OBJECT

public:
    // For every window of the process from now on; safe to call more than once. Main thread.
    static void install();

    // Sets every role of every colour group of the window's palette to the application palette's.
    static void apply(QQuickWindow& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace CommonUI
