#include <Shared/Dictionary/DictionaryText.h>

namespace OrvoKeyboard {

bool isDictionaryWhitespace(QChar character) {
    const char16_t code = character.unicode();
    if (code < 0x80)
        return code == 0x20 || (code >= 0x0009 && code <= 0x000D);
    if (code == 0x0085)
        return true;
    switch (character.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString dictionaryTrimmed(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isDictionaryWhitespace(text.at(begin)))
        ++begin;
    while (end > begin && isDictionaryWhitespace(text.at(end - 1)))
        --end;
    return begin == 0 && end == text.size() ? text : text.sliced(begin, end - begin);
}

QString dictionaryDisplayForm(QStringView text) {
    QString collapsed;
    collapsed.reserve(text.size());
    bool pendingSpace = false;
    for (QChar character : text) {
        if (isDictionaryWhitespace(character)) {
            pendingSpace = !collapsed.isEmpty();
            continue;
        }
        if (pendingSpace) {
            collapsed.append(QLatin1Char(' '));
            pendingSpace = false;
        }
        collapsed.append(character);
    }
    return collapsed;
}

QString dictionaryNormalized(const QString& text) {
    return dictionaryDisplayForm(text).toLower();
}

} // namespace OrvoKeyboard
