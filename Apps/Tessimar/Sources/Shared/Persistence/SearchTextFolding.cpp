#include <Shared/Persistence/SearchTextFolding.h>

#include <algorithm>

namespace OrvoKeyboard::SearchTextFolding {
namespace {

bool isCombiningMark(QChar::Category category) {
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

} // namespace

QString folded(QStringView text) {
    // Most stored text is ASCII, which has no marks to drop: lower-casing is its whole fold.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        QString ascii(text.size(), Qt::Uninitialized);
        std::transform(text.begin(), text.end(), ascii.begin(), [](QChar c) {
            return c.unicode() >= 'A' && c.unicode() <= 'Z' ? QChar(c.unicode() + ('a' - 'A')) : c;
        });
        return ascii;
    }
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const char32_t scalar = decomposed.at(i).isHighSurrogate() && i + 1 < decomposed.size()
                                    ? QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1))
                                    : decomposed.at(i).unicode();
        const qsizetype width = QChar::requiresSurrogates(scalar) ? 2 : 1;
        if (!isCombiningMark(QChar::category(scalar)))
            kept.append(decomposed.mid(i, width));
        i += width - 1;
    }
    return kept.toCaseFolded();
}

} // namespace OrvoKeyboard::SearchTextFolding
