#include "OverlayGlow.h"

#include "GaussianBlur.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace OrvoKeyboardHelper {

OverlayGlow::OverlayGlow(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void OverlayGlow::setDiameter(double diameter) {
    if (m_diameter == diameter)
        return;
    m_diameter = diameter;
    lookDidChange();
}

void OverlayGlow::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    lookDidChange();
}

void OverlayGlow::setBlurRadius(double radius) {
    if (m_blurRadius == radius)
        return;
    m_blurRadius = radius;
    lookDidChange();
}

void OverlayGlow::setShapeRect(const QRectF& rect) {
    if (m_shapeRect == rect)
        return;
    m_shapeRect = rect;
    Q_EMIT shapeChanged();
    update();
}

void OverlayGlow::setShapeRadius(double radius) {
    if (m_shapeRadius == radius)
        return;
    m_shapeRadius = radius;
    Q_EMIT shapeChanged();
    update();
}

void OverlayGlow::lookDidChange() {
    m_image = QImage();
    const double side = m_diameter + 6 * m_blurRadius;
    setImplicitSize(side, side);
    Q_EMIT lookChanged();
    update();
}

// Made when the view is loaded, ahead of the first showing: that showing comes with a dictation's press,
// and the capture's start waits on the same thread for the frame that draws it.
void OverlayGlow::componentComplete() {
    QQuickPaintedItem::componentComplete();
    makeImage(window() ? window()->effectiveDevicePixelRatio() : qGuiApp->devicePixelRatio());
}

void OverlayGlow::makeImage(qreal scale) {
    const int pixels = int(std::ceil((m_diameter + 6 * m_blurRadius) * scale));
    if (m_diameter <= 0 || (!m_image.isNull() && m_image.width() == pixels))
        return;
    QImage disc(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    QPainter shape(&disc);
    shape.setRenderHint(QPainter::Antialiasing);
    shape.setPen(Qt::NoPen);
    shape.setBrush(m_color);
    const double centre = pixels / 2.0;
    const double radius = m_diameter * scale / 2;
    shape.drawEllipse(QPointF(centre, centre), radius, radius);
    shape.end();
    m_image = GaussianBlur::blurred(disc, m_blurRadius * scale);
    m_image.setDevicePixelRatio(scale);
}

void OverlayGlow::paint(QPainter* painter) {
    if (m_diameter <= 0)
        return;
    makeImage(painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    const double side = m_diameter + 6 * m_blurRadius;
    // The software renderer may hand over the window's own painter: nothing set here stays on it.
    painter->save();
    if (m_shapeRect.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(m_shapeRect, m_shapeRadius, m_shapeRadius);
        painter->setClipPath(shape, Qt::IntersectClip);
    }
    painter->drawImage(QPointF((width() - side) / 2, (height() - side) / 2), m_image);
    painter->restore();
}

} // namespace OrvoKeyboardHelper
