#pragma once

#include <QObject>

namespace CommonUI {

// Closes the open popups (menus, drop-down lists, dialogs) of a view before the view ends. A popup's items
// sit in the window's overlay, away from the view, and one destroyed while open turns each of its items
// invisible from inside the item's own destruction; while an assistive client listens on the accessibility
// bus, Qt reports that change for the half-destroyed item, and the program crashed. Closed first, the items
// are hidden while everything stands. `OpenPopups` in QML; main thread.
class OpenPopups : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Every open popup made below `view` (its QObject children, at any depth) is closed at once.
    Q_INVOKABLE static void closeWithin(QObject* view);
};

} // namespace CommonUI
