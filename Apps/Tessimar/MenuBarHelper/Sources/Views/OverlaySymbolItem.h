#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace OrvoKeyboardHelper {

// A symbol of the overlay's icon set drawn into its item's box, keeping its proportions. Painted from the
// vector drawing each time, so no decoded image is cached. Nothing is drawn for a name the set lacks. With
// a valid `color` the symbol is drawn in that colour instead of its own.
class OverlaySymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit OverlaySymbolItem(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

    // Makes the type available to the overlay's QML as OverlaySymbol.
    static void registerType();

Q_SIGNALS:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color;
};

} // namespace OrvoKeyboardHelper
