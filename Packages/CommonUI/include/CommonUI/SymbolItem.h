#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>

namespace CommonUI {

// A symbol of the icon set (or, with `source`, a program's own SVG artwork) drawn into its item's box,
// keeping its proportions. Painted from the vector drawing each time, so no decoded image is cached.
// Nothing is drawn for a name the set lacks. With a valid `color` the drawing is used as a template: its
// shape filled with that colour. QML type Symbol.
class SymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SymbolItem(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    // A "qrc:" or file address; used when `name` is empty.
    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void nameChanged();
    void sourceChanged();
    void colorChanged();

private:
    QString drawingPath() const;

    QString m_name;
    QUrl m_source;
    QColor m_color;
};

} // namespace CommonUI
