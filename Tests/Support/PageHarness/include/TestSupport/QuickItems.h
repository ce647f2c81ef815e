#pragma once

#include <QList>
#include <QString>
#include <Qt>

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace TestSupport {

// Items of a Qt Quick scene as a page test looks for them: through the visual tree, since a list's
// delegates and a loader's page are no QObject children of the items that show them.

// Every item named `name` at or below `root`, depth first.
QList<QQuickItem*> findItems(QQuickItem* root, const QString& name);
// The first of them; nothing when there is none.
QQuickItem* findItem(QQuickItem* root, const QString& name);
// Whether a user sees the item: it and every item above it visible and not faded out.
bool isShown(const QQuickItem* item);

// A key pressed and released in `window`, and text typed there one character at a time, as the program's
// own key events: the accessibility bridge holds spontaneous ones back for its listeners.
void sendKey(QWindow& window, Qt::Key key, const QString& text = {});
void typeText(QWindow& window, const QString& text);
// Presses Tab in `window` until `target` has the active focus; false when `limit` presses did not bring it
// there (the focus went round the window's chain without it).
bool tabTo(QQuickWindow& window, const QQuickItem* target, int limit = 40);

} // namespace TestSupport
