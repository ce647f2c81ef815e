#include <TestSupport/QuickItems.h>

#include <QCoreApplication>
#include <QCursor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QWindow>

#include <algorithm>

namespace TestSupport {

namespace {

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

// Shown items that draw a text of their own: they have a string "text" and a "font".
void collectTexts(QQuickItem* item, QList<QQuickItem*>& found) {
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const QMetaObject* meta = item->metaObject();
    const int text = meta->indexOfProperty("text");
    if (text >= 0 && meta->indexOfProperty("font") >= 0 &&
        meta->property(text).metaType() == QMetaType::fromType<QString>() &&
        !item->property("text").toString().isEmpty())
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collectTexts(child, found);
}

QList<QQuickItem*> textItems(QQuickItem* root) {
    QList<QQuickItem*> found;
    if (root)
        collectTexts(root, found);
    return found;
}

// Whether the font, with the fallback fonts the text layout takes for characters it lacks, draws every
// character: a character none of them has is laid out as glyph 0 of the first font.
bool drawsEveryCharacter(QString text, const QFont& font) {
    // Line breaks break lines, as the text items take them; they are no characters to draw.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end())
            return false;
    }
    return true;
}

} // namespace

QStringList shownTexts(QQuickItem* root) {
    QStringList texts;
    for (const QQuickItem* item : textItems(root))
        texts.append(item->property("text").toString());
    return texts;
}

QStringList textsWithMissingGlyphs(QQuickItem* root) {
    QStringList texts;
    for (const QQuickItem* item : textItems(root)) {
        const QString text = item->property("text").toString();
        if (!drawsEveryCharacter(text, item->property("font").value<QFont>()))
            texts.append(text);
    }
    return texts;
}

QList<QQuickItem*> findItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    if (root)
        collect(root, name, found);
    return found;
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    const QList<QQuickItem*> found = findItems(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

bool isShown(const QQuickItem* item) {
    if (!item)
        return false;
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

QString shownText(const QQuickItem* item) {
    return isShown(item) ? item->property("text").toString() : QStringLiteral("<not shown>");
}

void sendKey(QWindow& window, Qt::Key key, const QString& text) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &event);
    }
}

void typeText(QWindow& window, const QString& text) {
    for (const QChar character : text)
        sendKey(window, Qt::Key_unknown, QString(character));
}

bool tabTo(QQuickWindow& window, const QQuickItem* target, int limit) {
    for (int press = 0; press < limit; ++press) {
        if (window.activeFocusItem() == target)
            return true;
        sendKey(window, Qt::Key_Tab);
    }
    return window.activeFocusItem() == target;
}

bool movePointerOff(QWindow& window) {
    QScreen* screen = window.screen();
    const QRect area = screen->geometry();
    const QRect frame = window.frameGeometry();
    for (const QPoint corner : {area.bottomRight(), area.topLeft(), area.topRight(), area.bottomLeft()}) {
        if (frame.contains(corner))
            continue;
        QCursor::setPos(screen, corner);
        return QTest::qWaitFor([&] { return QCursor::pos(screen) == corner; });
    }
    return false;
}

QColor colourAt(const QImage& frame, const QQuickItem* item, QPointF at) {
    const QPoint pixel = (item->mapToScene(at) * frame.devicePixelRatio()).toPoint();
    return frame.rect().contains(pixel) ? frame.pixelColor(pixel) : QColor();
}

QColor composited(const QColor& top, const QColor& bottom) {
    const auto channel = [alpha = top.alphaF()](float over, float under) {
        return over * alpha + under * (1 - alpha);
    };
    return QColor::fromRgbF(channel(top.redF(), bottom.redF()), channel(top.greenF(), bottom.greenF()),
                            channel(top.blueF(), bottom.blueF()));
}

bool isCloseTo(const QColor& seen, const QColor& expected, int tolerance) {
    return seen.isValid() && std::abs(seen.red() - expected.red()) <= tolerance &&
           std::abs(seen.green() - expected.green()) <= tolerance &&
           std::abs(seen.blue() - expected.blue()) <= tolerance;
}

} // namespace TestSupport
