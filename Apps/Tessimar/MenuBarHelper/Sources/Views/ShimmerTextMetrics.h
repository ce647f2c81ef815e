#pragma once

#include <QString>

namespace OrvoKeyboardHelper::ShimmerTextMetrics {

// More than 30 % of the characters are CJK ideographs or punctuation.
bool isCJKText(const QString& text);
// The highlight band's width as a fraction of the text's: wider for short texts, wider still for CJK.
double shimmerWidthFraction(const QString& text);
// The band's position for `elapsedSeconds` since the text appeared: -1 for the first 0.3 s, then a sweep
// from -1 to 1 each second.
double phase(double elapsedSeconds);

} // namespace OrvoKeyboardHelper::ShimmerTextMetrics
