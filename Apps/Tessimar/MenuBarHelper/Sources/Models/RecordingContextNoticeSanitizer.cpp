#include "RecordingContextNoticeSanitizer.h"

#include <QTextBoundaryFinder>

namespace OrvoKeyboardHelper::RecordingContextNoticeSanitizer {

std::optional<QString> deviceName(const std::optional<QString>& name) {
    if (!name)
        return std::nullopt;
    QString cleaned;
    bool afterSpace = false;
    for (const char32_t scalar : name->toUcs4()) {
        if (QChar::isSpace(scalar)) {
            if (!afterSpace)
                cleaned.append(QLatin1Char(' '));
            afterSpace = true;
            continue;
        }
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        cleaned.append(QString::fromUcs4(&scalar, 1));
        afterSpace = false;
    }
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        return std::nullopt;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cleaned);
    int characters = 0;
    qsizetype end = 0;
    while (characters < 80 && (end = finder.toNextBoundary()) > 0)
        ++characters;
    return characters < 80 ? cleaned : cleaned.left(end);
}

} // namespace OrvoKeyboardHelper::RecordingContextNoticeSanitizer
