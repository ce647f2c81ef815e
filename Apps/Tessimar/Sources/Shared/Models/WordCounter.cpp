#include <Shared/Models/WordCounter.h>

#include <QStringView>

#include <unicode/uchar.h>

namespace OrvoKeyboard::WordCounter {
namespace {

bool isCjk(char32_t scalar) {
    return (scalar >= 0x4E00 && scalar <= 0x9FFF) || (scalar >= 0x3400 && scalar <= 0x4DBF) ||
           (scalar >= 0x20000 && scalar <= 0x2A6DF) || (scalar >= 0xF900 && scalar <= 0xFAFF) ||
           (scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0x31F0 && scalar <= 0x31FF) ||
           (scalar >= 0xFF66 && scalar <= 0xFF9F);
}

// The Unicode property Alphabetic, or any numeric type (decimal, digit, numeric).
bool isWordScalar(char32_t scalar) {
    const auto code = UChar32(scalar);
    return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(code, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

qint64 count(const QString& text) {
    qint64 words = 0;
    bool inWord = false;
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size(); ++i) {
        char32_t scalar = view[i].unicode();
        if (view[i].isHighSurrogate() && i + 1 < view.size() && view[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(view[i], view[i + 1]);
            ++i;
        }
        if (isCjk(scalar)) {
            ++words;
            inWord = false;
        } else if (isWordScalar(scalar)) {
            if (!inWord)
                ++words;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return words;
}

} // namespace OrvoKeyboard::WordCounter
