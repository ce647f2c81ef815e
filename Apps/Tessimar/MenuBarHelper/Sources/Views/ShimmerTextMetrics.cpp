#include "ShimmerTextMetrics.h"

#include "GaussianBlur.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboardHelper::ShimmerTextMetrics {

namespace {

bool isCJKScalar(char32_t scalar) {
    return (scalar >= 0x3000 && scalar <= 0x303F) || (scalar >= 0x3400 && scalar <= 0x4DBF) ||
           (scalar >= 0x4E00 && scalar <= 0x9FFF);
}

// The unblurred band: 0 at its edges, the peak in its middle.
double shimmerBandGradient(double along, double bandWidth) {
    if (bandWidth <= 0 || along < 0 || along > bandWidth)
        return 0;
    return bandPeakOpacity * (1 - std::abs(2 * along / bandWidth - 1));
}

double shimmerNormalCumulative(double z) {
    return 0.5 * (1 + std::erf(z / std::sqrt(2.0)));
}

} // namespace

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isCJKText(const QString& text) {
    const QList<uint> scalars = text.toUcs4();
    const auto cjk = std::count_if(scalars.begin(), scalars.end(), [](uint s) { return isCJKScalar(s); });
    return double(cjk) / double(std::max<qsizetype>(characterCount(text), 1)) > 0.3;
}

double shimmerWidthFraction(const QString& text) {
    const double n = double(characterCount(text));
    if (isCJKText(text))
        return std::clamp(n * 0.15, 0.4, 0.7);
    return std::clamp(3 * n / (7 * n + 10), 0.3, 0.6);
}

double phase(double elapsedSeconds) {
    if (elapsedSeconds < 0.3)
        return -1;
    const double swept = elapsedSeconds - 0.3;
    return 2 * (swept - std::floor(swept)) - 1;
}

double bandOpacity(QPointF point, QSizeF textSize, double fraction, double offset) {
    const double bandWidth = fraction * textSize.width();
    const double start = offset * textSize.width() * (1 + fraction);
    // Across: the gradient sampled under the kernel. Up and down: a box as high as the text, whose blur
    // has a closed form.
    static const QList<double> weights = GaussianBlur::kernel(bandBlurRadius);
    const int reach = int(weights.size() / 2);
    double across = 0;
    for (int tap = -reach; tap <= reach; ++tap)
        across += weights[tap + reach] * shimmerBandGradient(point.x() - tap - start, bandWidth);
    const double upAndDown = shimmerNormalCumulative(point.y() / bandBlurRadius) -
                             shimmerNormalCumulative((point.y() - textSize.height()) / bandBlurRadius);
    return across * upAndDown;
}

} // namespace OrvoKeyboardHelper::ShimmerTextMetrics
