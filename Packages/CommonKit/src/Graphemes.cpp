#include <CommonKit/Graphemes.h>

#include <QTextBoundaryFinder>

namespace CommonKit {

qsizetype graphemeCount(QStringView text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString leadingGraphemes(const QString& text, qsizetype count) {
    // A text of no more code units than that has no more characters either.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        end = finder.toNextBoundary();
        if (end < 0)
            return text;
    }
    return text.left(end);
}

QString leadingGraphemes(const QString& text, qsizetype count, qsizetype maxCodeUnits) {
    if (text.size() <= maxCodeUnits)
        return leadingGraphemes(text, count);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next > maxCodeUnits)
            break;
        end = next;
    }
    if (end > 0)
        return text.left(end);
    end = maxCodeUnits;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace CommonKit
