#include "OverlayErrorPromptLayout.h"

#include "RecordingOverlayLayoutMetrics.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboardHelper {

namespace {

double lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

// The height of `text` word-wrapped at `width`, with `lineSpacing` added between lines.
double wrappedHeight(const QString& text, const QFont& font, double width, double lineSpacing) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    const QFontMetricsF metrics(font);
    return lines * metrics.lineSpacing() + std::max(0, lines - 1) * lineSpacing;
}

} // namespace

OverlayErrorPromptLayout::OverlayErrorPromptLayout(const OverlayErrorPromptContent& content) {
    const double column = width - 32;
    const QFont titleFont = RecordingOverlayLayoutMetrics::systemFont(15, QFont::DemiBold);
    const double title = content.title.isEmpty()
                             ? 0
                             : std::ceil(std::min(wrappedHeight(content.title, titleFont, column - 36, 0),
                                                  2 * lineHeight(titleFont))) +
                                   1;
    titleHeight = std::max(title, 24.0);
    if (!content.description.isEmpty()) {
        const QFont descriptionFont = RecordingOverlayLayoutMetrics::systemFont(14);
        descriptionHeight = std::ceil(std::min(wrappedHeight(content.description, descriptionFont, column, 2),
                                               3 * lineHeight(descriptionFont) + 4)) +
                            1;
    }
    height = 24 + titleHeight + (content.description.isEmpty() ? 0 : descriptionHeight + 8) + 8 + 34;
}

} // namespace OrvoKeyboardHelper
