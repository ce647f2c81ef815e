#include "OverlaySymbolItem.h"

#include "OverlaySymbols.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtQml/qqml.h>

namespace OrvoKeyboardHelper {

OverlaySymbolItem::OverlaySymbolItem(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void OverlaySymbolItem::setName(const QString& name) {
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    update();
}

void OverlaySymbolItem::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void OverlaySymbolItem::paint(QPainter* painter) {
    const std::optional<QUrl> url = OverlaySymbols::url(m_name);
    if (!url)
        return;
    QSvgRenderer renderer(QLatin1Char(':') + url->path());
    if (!renderer.isValid())
        return;
    QSizeF size = renderer.defaultSize();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF box(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    if (!m_color.isValid()) {
        renderer.render(painter, box);
        return;
    }
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage tinted((QSizeF(width(), height()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(scale);
    tinted.fill(Qt::transparent);
    QPainter tint(&tinted);
    tint.setRenderHint(QPainter::Antialiasing);
    renderer.render(&tint, box);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(QRectF(0, 0, width(), height()), m_color);
    tint.end();
    painter->drawImage(QPointF(0, 0), tinted);
}

void OverlaySymbolItem::registerType() {
    qmlRegisterType<OverlaySymbolItem>("OrvoKeyboardHelper.Overlay", 1, 0, "OverlaySymbol");
}

} // namespace OrvoKeyboardHelper
