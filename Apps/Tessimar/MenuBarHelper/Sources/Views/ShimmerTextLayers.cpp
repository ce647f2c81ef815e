#include "ShimmerTextLayers.h"

#include "RecordingOverlayLayoutMetrics.h"
#include "ShimmerTextMetrics.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace OrvoKeyboardHelper {

namespace {

QFont shimmerTextFont() {
    return RecordingOverlayLayoutMetrics::systemFont(14);
}

} // namespace

ShimmerTextLayers::ShimmerTextLayers(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    updateImplicitSize();
}

void ShimmerTextLayers::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    updateImplicitSize();
    Q_EMIT textChanged();
    update();
}

void ShimmerTextLayers::setShimmerBaseColor(const QColor& color) {
    if (m_shimmerBaseColor == color)
        return;
    m_shimmerBaseColor = color;
    Q_EMIT shimmerBaseColorChanged();
    update();
}

void ShimmerTextLayers::setOffset(double offset) {
    if (m_offset == offset)
        return;
    m_offset = offset;
    Q_EMIT offsetChanged();
    update();
}

void ShimmerTextLayers::updateImplicitSize() {
    const QFontMetricsF metrics(shimmerTextFont());
    setImplicitSize(std::ceil(metrics.horizontalAdvance(m_text)), std::ceil(metrics.height()));
}

void ShimmerTextLayers::paint(QPainter* painter) {
    if (m_text.isEmpty())
        return;
    const QFont font = shimmerTextFont();
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(m_text), metrics.height());
    const QPointF origin((width() - textSize.width()) / 2, (height() - textSize.height()) / 2);
    const QPointF baseline(origin.x(), origin.y() + metrics.ascent());

    // The software renderer may hand over the window's own painter: nothing set here stays on it.
    painter->save();
    QColor base = m_shimmerBaseColor;
    base.setAlphaF(base.alphaF() * 0.5);
    painter->setFont(font);
    painter->setPen(base);
    painter->drawText(baseline, m_text);

    // The highlight: the text in full colour, kept where the band is, then added to the layer below.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage highlight((QSizeF(width(), height()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    highlight.setDevicePixelRatio(scale);
    highlight.fill(Qt::transparent);
    QPainter layer(&highlight);
    layer.setRenderHint(QPainter::TextAntialiasing);
    layer.setFont(font);
    layer.setPen(m_shimmerBaseColor);
    layer.drawText(baseline, m_text);
    layer.end();
    const double fraction = ShimmerTextMetrics::shimmerWidthFraction(m_text);
    for (int y = 0; y < highlight.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(highlight.scanLine(y));
        for (int x = 0; x < highlight.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            const QPointF point = QPointF((x + 0.5) / scale, (y + 0.5) / scale) - origin;
            const double opacity = ShimmerTextMetrics::bandOpacity(point, textSize, fraction, m_offset);
            const QRgb pixel = line[x];
            line[x] = qRgba(int(qRed(pixel) * opacity), int(qGreen(pixel) * opacity),
                            int(qBlue(pixel) * opacity), int(qAlpha(pixel) * opacity));
        }
    }
    painter->setCompositionMode(QPainter::CompositionMode_Plus);
    painter->drawImage(QPointF(0, 0), highlight);
    painter->restore();
}

} // namespace OrvoKeyboardHelper
