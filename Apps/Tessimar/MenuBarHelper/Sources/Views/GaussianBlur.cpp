#include "GaussianBlur.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace OrvoKeyboardHelper::GaussianBlur {

namespace {

using GaussianBlurPixel = std::array<double, 4>;

GaussianBlurPixel gaussianBlurChannels(QRgb pixel) {
    return {double(qAlpha(pixel)), double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
}

QRgb gaussianBlurPixel(const GaussianBlurPixel& channels) {
    const auto channel = [&](int index) { return std::clamp(int(std::lround(channels[index])), 0, 255); };
    return qRgba(channel(1), channel(2), channel(3), channel(0));
}

// One pass along rows (`horizontal`) or columns.
QImage gaussianBlurPass(const QImage& source, const QList<double>& weights, bool horizontal) {
    QImage target(source.size(), QImage::Format_ARGB32_Premultiplied);
    const int reach = int(weights.size() / 2);
    const int lines = horizontal ? source.height() : source.width();
    const int length = horizontal ? source.width() : source.height();
    for (int line = 0; line < lines; ++line)
        for (int at = 0; at < length; ++at) {
            GaussianBlurPixel sum{};
            for (int tap = -reach; tap <= reach; ++tap) {
                const int from = at + tap;
                if (from < 0 || from >= length)
                    continue;
                const QRgb pixel = horizontal ? source.pixel(from, line) : source.pixel(line, from);
                const GaussianBlurPixel channels = gaussianBlurChannels(pixel);
                for (int c = 0; c < 4; ++c)
                    sum[c] += channels[c] * weights[tap + reach];
            }
            if (horizontal)
                target.setPixel(at, line, gaussianBlurPixel(sum));
            else
                target.setPixel(line, at, gaussianBlurPixel(sum));
        }
    return target;
}

} // namespace

QList<double> kernel(double sigma) {
    if (sigma <= 0)
        return {1.0};
    const int reach = int(std::ceil(3 * sigma));
    QList<double> weights;
    double total = 0;
    for (int tap = -reach; tap <= reach; ++tap) {
        const double weight = std::exp(-double(tap * tap) / (2 * sigma * sigma));
        weights.append(weight);
        total += weight;
    }
    for (double& weight : weights)
        weight /= total;
    return weights;
}

QImage blurred(const QImage& image, double sigma) {
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0)
        return source;
    const QList<double> weights = kernel(sigma);
    QImage result = gaussianBlurPass(gaussianBlurPass(source, weights, true), weights, false);
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

} // namespace OrvoKeyboardHelper::GaussianBlur
