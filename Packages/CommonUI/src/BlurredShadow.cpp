#include <CommonUI/BlurredShadow.h>

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CommonUI {

namespace {

// Each pass of DropShadow's blur divides by its "thickness", 0.98 when the shadow is not spread.
constexpr double blurredShadowThickness = 0.98;

// The normalised weights from -radius to +radius.
std::vector<double> blurredShadowKernel(int radius, double deviation) {
    std::vector<double> weights(size_t(2 * radius + 1));
    double sum = 0;
    for (int offset = -radius; offset <= radius; ++offset) {
        const double weight = std::exp(-double(offset * offset) / (2 * deviation * deviation));
        weights[size_t(offset + radius)] = weight;
        sum += weight;
    }
    for (double& weight : weights)
        weight /= sum;
    return weights;
}

// One pass over `values` (rows of `width`) along x (`step` 1) or y (`step` width), outside counting as 0.
std::vector<double> blurredShadowPass(const std::vector<double>& values, int width, int height, bool across,
                                      const std::vector<double>& weights) {
    const int radius = int(weights.size() / 2);
    std::vector<double> blurred(values.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int offset = -radius; offset <= radius; ++offset) {
                const int sx = across ? x + offset : x;
                const int sy = across ? y : y + offset;
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    sum += weights[size_t(offset + radius)] * values[size_t(sy * width + sx)];
            }
            blurred[size_t(y * width + x)] = std::clamp(sum / blurredShadowThickness, 0.0, 1.0);
        }
    return blurred;
}

} // namespace

BlurredShadow::BlurredShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void BlurredShadow::setColor(const QColor& color) {
    if (color == m_color)
        return;
    m_color = color;
    m_image = QImage();
    Q_EMIT colorChanged();
    update();
}

void BlurredShadow::setBlurRadius(qreal radius) {
    if (radius == m_blurRadius)
        return;
    m_blurRadius = radius;
    m_image = QImage();
    Q_EMIT blurRadiusChanged();
    update();
}

void BlurredShadow::setCornerRadius(qreal radius) {
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    m_image = QImage();
    Q_EMIT cornerRadiusChanged();
    update();
}

void BlurredShadow::paint(QPainter* painter) {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QSizeF caster(width() - 2 * m_blurRadius, height() - 2 * m_blurRadius);
    if (caster.isEmpty())
        return;
    if (m_image.isNull() || m_imageRatio != ratio || m_imageSize != size()) {
        m_image = render(caster, m_cornerRadius, m_blurRadius, m_color, ratio);
        m_imageRatio = ratio;
        m_imageSize = size();
    }
    painter->drawImage(QRectF(QPointF(), size()), m_image);
}

QImage BlurredShadow::render(QSizeF casterSize, qreal cornerRadius, qreal blurRadius, const QColor& color,
                             qreal devicePixelRatio) {
    const int radius = std::max(0, int(std::lround(blurRadius * devicePixelRatio)));
    const QSize caster = (casterSize * devicePixelRatio).toSize();
    const QSize size(caster.width() + 2 * radius, caster.height() + 2 * radius);
    if (caster.isEmpty())
        return {};

    // The caster's outline, antialiased, as an alpha mask.
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(radius, radius), QSizeF(caster)),
                               cornerRadius * devicePixelRatio, cornerRadius * devicePixelRatio);
        painter.fillPath(outline, Qt::black);
    }
    std::vector<double> alpha(size_t(size.width() * size.height()));
    for (int y = 0; y < size.height(); ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < size.width(); ++x)
            alpha[size_t(y * size.width() + x)] = line[x] / 255.0;
    }
    if (radius > 0) {
        const std::vector<double> weights =
            blurredShadowKernel(radius, (blurRadius * devicePixelRatio + 1) / 3.3333);
        alpha = blurredShadowPass(alpha, size.width(), size.height(), true, weights);
        alpha = blurredShadowPass(alpha, size.width(), size.height(), false, weights);
    }

    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    const double red = color.redF() * color.alphaF();
    const double green = color.greenF() * color.alphaF();
    const double blue = color.blueF() * color.alphaF();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double coverage = alpha[size_t(y * size.width() + x)];
            line[x] = qRgba(int(std::lround(red * coverage * 255)), int(std::lround(green * coverage * 255)),
                            int(std::lround(blue * coverage * 255)),
                            int(std::lround(color.alphaF() * coverage * 255)));
        }
    }
    shadow.setDevicePixelRatio(devicePixelRatio);
    return shadow;
}

} // namespace CommonUI
