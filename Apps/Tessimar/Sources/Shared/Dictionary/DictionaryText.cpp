#include <Shared/Dictionary/DictionaryText.h>

#include <QChar>
#include <QStringList>

#include <utility>

namespace OrvoKeyboard {
namespace {

bool isSeparator(QChar character) {
    const char16_t code = character.unicode();
    if ((code >= 0x0009 && code <= 0x000D) || code == 0x0085)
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

} // namespace

QString dictionaryNormalized(const QString& text) {
    QStringList pieces;
    QString current;
    // Every separator is a BMP character, so looking at UTF-16 units one by one is exact.
    for (QChar character : text) {
        if (isSeparator(character)) {
            if (!current.isEmpty())
                pieces.append(std::exchange(current, QString()));
            continue;
        }
        current.append(character);
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces.join(QLatin1Char(' ')).toLower();
}

} // namespace OrvoKeyboard
