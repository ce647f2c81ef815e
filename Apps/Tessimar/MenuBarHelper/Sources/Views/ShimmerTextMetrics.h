#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

namespace OrvoKeyboardHelper::ShimmerTextMetrics {

// The characters a reader sees (grapheme clusters): a letter with its combining marks or an emoji with its
// modifiers is one.
qsizetype characterCount(const QString& text);
// More than 30 % of the characters are CJK ideographs or punctuation.
bool isCJKText(const QString& text);
// The highlight band's width as a fraction of the text's: wider for short texts, wider still for CJK.
double shimmerWidthFraction(const QString& text);
// The band's position for `elapsedSeconds` since the text appeared: -1 for the first 0.3 s, then a sweep
// from -1 to 1 each second.
double phase(double elapsedSeconds);

// The highlight's strongest opacity and its blur radius (the standard deviation of the Gaussian), points.
inline constexpr double bandPeakOpacity = 0.85;
inline constexpr double bandBlurRadius = 3.4;
// The opacity of the highlight band at `point` of a text of `textSize` (origin at its top-leading corner)
// for the sweep's `offset` (-1 to 1): a horizontal gradient 0, 0.85, 0 as wide as `fraction` of the text
// and as high as it, starting at its leading edge and shifted by offset x width x (1 + fraction), blurred,
// so it fades out beside, above and below its frame. At -1 and 1 it lies beside the text.
double bandOpacity(QPointF point, QSizeF textSize, double fraction, double offset);

} // namespace OrvoKeyboardHelper::ShimmerTextMetrics
