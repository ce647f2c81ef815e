#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>

namespace OrvoKeyboardHelper {

// A disc of `diameter` points in `color`, blurred with `blurRadius` (the Gaussian's standard deviation,
// points) into the transparency around it; the item is the disc with room for the blur on every side,
// the disc at its centre. The starting pill's sweeping light. Painted with QPainter from an image made
// once per look (when loaded, not at the first paint), so it draws the same with the software renderer. With
// a `shapeRect` (in the item's own coordinates) it draws only inside that rectangle rounded by `shapeRadius`,
// the shape it lights. QML type OverlayGlow. Main thread.
class OverlayGlow : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double diameter READ diameter WRITE setDiameter NOTIFY lookChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(double blurRadius READ blurRadius WRITE setBlurRadius NOTIFY lookChanged)
    Q_PROPERTY(QRectF shapeRect READ shapeRect WRITE setShapeRect NOTIFY shapeChanged)
    Q_PROPERTY(double shapeRadius READ shapeRadius WRITE setShapeRadius NOTIFY shapeChanged)

public:
    explicit OverlayGlow(QQuickItem* parent = nullptr);

    double diameter() const { return m_diameter; }
    void setDiameter(double diameter);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    double blurRadius() const { return m_blurRadius; }
    void setBlurRadius(double radius);
    QRectF shapeRect() const { return m_shapeRect; }
    void setShapeRect(const QRectF& rect);
    double shapeRadius() const { return m_shapeRadius; }
    void setShapeRadius(double radius);

    void paint(QPainter* painter) override;

protected:
    void componentComplete() override;

Q_SIGNALS:
    void lookChanged();
    void shapeChanged();

private:
    void lookDidChange();
    // The blurred disc at `scale` device pixels a point, unless it is made already.
    void makeImage(qreal scale);

    double m_diameter = 0;
    QColor m_color = Qt::white;
    double m_blurRadius = 0;
    QRectF m_shapeRect;
    double m_shapeRadius = 0;
    QImage m_image;
};

} // namespace OrvoKeyboardHelper
