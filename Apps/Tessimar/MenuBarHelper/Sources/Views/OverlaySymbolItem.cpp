#include "OverlaySymbolItem.h"

#include "OverlaySymbols.h"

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

void OverlaySymbolItem::paint(QPainter* painter) {
    const std::optional<QUrl> url = OverlaySymbols::url(m_name);
    if (!url)
        return;
    QSvgRenderer renderer(QLatin1Char(':') + url->path());
    if (!renderer.isValid())
        return;
    QSizeF size = renderer.defaultSize();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    renderer.render(painter,
                    QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void OverlaySymbolItem::registerType() {
    qmlRegisterType<OverlaySymbolItem>("OrvoKeyboardHelper.Overlay", 1, 0, "OverlaySymbol");
}

} // namespace OrvoKeyboardHelper
