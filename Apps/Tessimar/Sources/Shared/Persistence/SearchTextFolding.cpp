#include <Shared/Persistence/SearchTextFolding.h>

#include <array>

namespace OrvoKeyboard::SearchTextFolding {
namespace {

bool isCombiningMark(char32_t scalar) {
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// One scalar: decomposed, marks dropped, case folded. Decomposing scalar by scalar gives what decomposing
// the whole text gives once the marks are gone: canonical reordering only moves marks.
void appendFoldedSlowly(char32_t scalar, QString& out) {
    const QString decomposed = QString::fromUcs4(&scalar, 1).normalized(QString::NormalizationForm_D);
    for (const char32_t part : decomposed.toUcs4()) {
        if (!isCombiningMark(part))
            out.append(QString::fromUcs4(&part, 1).toCaseFolded());
    }
}

// The fold of each scalar below U+2000 (Latin, Greek, Cyrillic and the other alphabets most text is
// written in), made once: a UTF-16 unit, `dropped` for a mark, `multiple` where the fold is longer.
constexpr char16_t dropped = 0;
constexpr char16_t multiple = 0xFFFF;
constexpr char32_t tableEnd = 0x2000;

const std::array<char16_t, tableEnd>& foldTable() {
    static const std::array<char16_t, tableEnd> table = [] {
        std::array<char16_t, tableEnd> built{};
        for (char32_t scalar = 0; scalar < tableEnd; ++scalar) {
            QString fold;
            appendFoldedSlowly(scalar, fold);
            built[scalar] = fold.isEmpty() ? dropped : fold.size() == 1 ? fold.at(0).unicode() : multiple;
        }
        return built;
    }();
    return table;
}

void appendFolded(char32_t scalar, QString& out) {
    if (scalar < 0x80) {
        out.append(QChar(scalar >= 'A' && scalar <= 'Z' ? scalar + ('a' - 'A') : scalar));
        return;
    }
    if (scalar < tableEnd) {
        const char16_t folded = foldTable()[scalar];
        if (folded == dropped)
            return;
        if (folded != multiple) {
            out.append(QChar(folded));
            return;
        }
    }
    appendFoldedSlowly(scalar, out);
}

} // namespace

QString folded(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            appendFolded(QChar::surrogateToUcs4(unit, text.at(i + 1)), out);
            ++i;
        } else {
            appendFolded(unit.unicode(), out);
        }
    }
    return out;
}

void appendFoldedUtf8(const char* data, qsizetype size, QString& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            appendFolded(lead, out);
            ++i;
            continue;
        }
        // A multi-byte sequence: its length by the lead byte; overlong forms, surrogates and anything past
        // U+10FFFF are malformed.
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        char32_t scalar = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        bool wellFormed = length > 0 && i + length <= size;
        for (int k = 1; wellFormed && k < length; ++k) {
            const unsigned char next = bytes[i + k];
            wellFormed = (next & 0xC0) == 0x80;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        static constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
        wellFormed = wellFormed && scalar >= smallest[length] && scalar <= 0x10FFFF &&
                     !(scalar >= 0xD800 && scalar <= 0xDFFF);
        if (!wellFormed) {
            out.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        appendFolded(scalar, out);
        i += length;
    }
}

} // namespace OrvoKeyboard::SearchTextFolding
