#include "TextLineEstimate.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace OrvoKeyboardHelper::TextLineEstimate {

namespace {

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

qsizetype lines(const QString& trimmed, int charactersPerLine) {
    const qsizetype explicitLines = trimmed.count(QLatin1Char('\n')) + 1;
    const qsizetype estimated = (graphemeCount(trimmed) + charactersPerLine - 1) / charactersPerLine;
    return std::max<qsizetype>({explicitLines, estimated, 1});
}

} // namespace OrvoKeyboardHelper::TextLineEstimate
