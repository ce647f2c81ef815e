#include <TestSupport/QuickItems.h>

#include <QCoreApplication>
#include <QFont>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QQuickItem>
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

} // namespace TestSupport
