#include <CommonUI/SymbolItem.h>
#include <CommonUI/Symbols.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace CommonUI {

SymbolItem::SymbolItem(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SymbolItem::setName(const QString& name) {
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    update();
}

void SymbolItem::setSource(const QUrl& source) {
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    update();
}

void SymbolItem::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

QString SymbolItem::drawingPath() const {
    const std::optional<QUrl> url = m_name.isEmpty() ? std::optional<QUrl>(m_source) : Symbols::url(m_name);
    if (!url || url->isEmpty())
        return {};
    if (url->scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url->path();
    return url->toLocalFile();
}

void SymbolItem::paint(QPainter* painter) {
    const QString path = drawingPath();
    if (path.isEmpty())
        return;
    QSvgRenderer renderer(path);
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

} // namespace CommonUI
