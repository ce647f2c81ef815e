#include "GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OrvoKeyboardHelper::GaussianBlur {

namespace {

// A premultiplied image's channels (alpha, red, green, blue) as one row-major array, four values a pixel.
using GaussianBlurChannels = std::vector<double>;

GaussianBlurChannels gaussianBlurChannels(const QImage& image) {
    GaussianBlurChannels channels(std::size_t(image.width()) * image.height() * 4);
    double* to = channels.data();
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            *to++ = qAlpha(line[x]);
            *to++ = qRed(line[x]);
            *to++ = qGreen(line[x]);
            *to++ = qBlue(line[x]);
        }
    }
    return channels;
}

QImage gaussianBlurImage(const GaussianBlurChannels& channels, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const auto channel = [](double value) { return std::clamp(int(std::lround(value)), 0, 255); };
    const double* from = channels.data();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x, from += 4)
            line[x] = qRgba(channel(from[1]), channel(from[2]), channel(from[3]), channel(from[0]));
    }
    return image;
}

// One pass along rows (`horizontal`) or columns, on the channels' array: reading and writing the image a
// pixel call at a time cost several times as much, on the thread that also starts the capture.
GaussianBlurChannels gaussianBlurPass(const GaussianBlurChannels& source, QSize size,
                                      const QList<double>& weights, bool horizontal) {
    GaussianBlurChannels target(source.size(), 0.0);
    const int reach = int(weights.size() / 2);
    const int lines = horizontal ? size.height() : size.width();
    const int length = horizontal ? size.width() : size.height();
    // From one pixel of a line to the next, and from one line to the next, in the array.
    const std::size_t step = horizontal ? 4 : std::size_t(size.width()) * 4;
    const std::size_t lineStep = horizontal ? std::size_t(size.width()) * 4 : 4;
    for (int line = 0; line < lines; ++line) {
        const double* in = source.data() + line * lineStep;
        double* out = target.data() + line * lineStep;
        for (int at = 0; at < length; ++at) {
            double* sum = out + at * step;
            const int first = std::max(-reach, -at);
            const int last = std::min(reach, length - 1 - at);
            for (int tap = first; tap <= last; ++tap) {
                const double weight = weights[tap + reach];
                const double* pixel = in + (at + tap) * step;
                for (int c = 0; c < 4; ++c)
                    sum[c] += pixel[c] * weight;
            }
        }
    }
    return target;
}

// Each channel as the 8-bit value an image between the passes would hold.
void gaussianBlurRound(GaussianBlurChannels& channels) {
    for (double& value : channels)
        value = std::clamp(double(std::lround(value)), 0.0, 255.0);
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
    const QSize size = source.size();
    GaussianBlurChannels rows = gaussianBlurPass(gaussianBlurChannels(source), size, weights, true);
    gaussianBlurRound(rows);
    QImage result = gaussianBlurImage(gaussianBlurPass(rows, size, weights, false), size);
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

} // namespace OrvoKeyboardHelper::GaussianBlur
