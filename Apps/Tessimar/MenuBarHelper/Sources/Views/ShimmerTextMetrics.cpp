#include "ShimmerTextMetrics.h"

#include <algorithm>
#include <cmath>

namespace OrvoKeyboardHelper::ShimmerTextMetrics {

namespace {

bool isCJKScalar(char32_t scalar) {
    return (scalar >= 0x3000 && scalar <= 0x303F) || (scalar >= 0x3400 && scalar <= 0x4DBF) ||
           (scalar >= 0x4E00 && scalar <= 0x9FFF);
}

} // namespace

bool isCJKText(const QString& text) {
    const QList<uint> scalars = text.toUcs4();
    const auto cjk = std::count_if(scalars.begin(), scalars.end(), [](uint s) { return isCJKScalar(s); });
    return double(cjk) / double(std::max<qsizetype>(scalars.size(), 1)) > 0.3;
}

double shimmerWidthFraction(const QString& text) {
    const double n = double(text.toUcs4().size());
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

} // namespace OrvoKeyboardHelper::ShimmerTextMetrics
