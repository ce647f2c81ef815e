#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <Qt>

class QImage;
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
// The text a shown item shows; "<not shown>" for an item a user does not see, or none.
QString shownText(const QQuickItem* item);

// The texts the shown text items at or below `root` show (Text, Label, text fields), in the order of the
// visual tree.
QStringList shownTexts(QQuickItem* root);
// The shown texts at or below `root` with a character that no installed font can draw, which would show as
// an empty box.
QStringList textsWithMissingGlyphs(QQuickItem* root);

// A key pressed and released in `window`, and text typed there one character at a time, as the program's
// own key events: the accessibility bridge holds spontaneous ones back for its listeners.
void sendKey(QWindow& window, Qt::Key key, const QString& text = {});
void typeText(QWindow& window, const QString& text);
// Presses Tab in `window` until `target` has the active focus; false when `limit` presses did not bring it
// there (the focus went round the window's chain without it).
bool tabTo(QQuickWindow& window, const QQuickItem* target, int limit = 40);

// Moves the display's pointer to a corner of the screen outside `window` (it starts at the centre, over
// whatever a page shows there) and waits until it is there; false when no corner is outside.
bool movePointerOff(QWindow& window);

// What a user sees of a window's frame (a grab of it) at the point `at` of `item`.
QColor colourAt(const QImage& frame, const QQuickItem* item, QPointF at);
// `top` drawn over the opaque `bottom`.
QColor composited(const QColor& top, const QColor& bottom);
// Whether two colours differ by at most `tolerance` in each channel (the renderer rounds blends).
bool isCloseTo(const QColor& seen, const QColor& expected, int tolerance = 3);

} // namespace TestSupport
