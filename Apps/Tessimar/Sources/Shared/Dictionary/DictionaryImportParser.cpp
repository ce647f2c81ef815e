#include <CommonKit/Graphemes.h>
#include <Shared/Dictionary/DictionaryImportParser.h>
#include <Shared/Dictionary/DictionaryText.h>

#include <optional>
#include <utility>

namespace OrvoKeyboard::DictionaryImportParser {
namespace {

constexpr char16_t fullWidthComma = 0xFF0C;
constexpr char16_t ideographicComma = 0x3001;
constexpr char16_t byteOrderMark = 0xFEFF;

bool holdsWideSeparator(QStringView line) {
    return line.contains(QChar(fullWidthComma)) || line.contains(QChar(ideographicComma));
}

// The CSV line's term column: the first one, as long as every other column is blank. No quoting rules:
// quotes are part of the term, and a quoted comma still separates.
std::optional<QStringView> csvTermText(QStringView line) {
    if (holdsWideSeparator(line))
        return std::nullopt;
    const qsizetype firstComma = line.indexOf(QLatin1Char(','));
    if (firstComma < 0)
        return line;
    for (QChar character : line.sliced(firstComma + 1)) {
        if (character != QLatin1Char(',') && !isDictionaryWhitespace(character))
            return std::nullopt;
    }
    return line.first(firstComma);
}

// Unicode categories Cc and Cf, looked at by scalar.
bool containsControlCharacter(QStringView line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t unit = line[i].unicode();
        if (unit < 0x80) {
            if (unit < 0x20 || unit == 0x7F)
                return true;
            continue;
        }
        char32_t scalar = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < line.size() && line[i + 1].isLowSurrogate())
            scalar = QChar::surrogateToUcs4(unit, line[++i].unicode());
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

bool isLonger(const QString& term, qsizetype limit) {
    // A text of no more UTF-16 units than that has no more characters either.
    return term.size() > limit && CommonKit::graphemeCount(term) > limit;
}

} // namespace

DictionaryImportParseResult parseCore(const QString& input, DictionaryImportSourceKind sourceKind) {
    QString text = input;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    DictionaryImportParseResult result;
    bool headerTested = sourceKind != DictionaryImportSourceKind::csv;
    qint64 lineNumber = 0;
    // An empty input is one empty line, and a final line feed adds one.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        QStringView line = QStringView(text).sliced(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (lineNumber == 1 && line.startsWith(QChar(byteOrderMark)))
            line = line.sliced(1);
        const auto invalid = [&](DictionaryImportInvalidReason reason) {
            result.invalidLines.append({lineNumber, line.toString(), reason});
        };

        std::optional<QStringView> termText = line;
        if (sourceKind == DictionaryImportSourceKind::csv)
            termText = csvTermText(line);
        else if (line.contains(QLatin1Char(',')) || holdsWideSeparator(line))
            termText.reset();
        if (!termText) {
            invalid(DictionaryImportInvalidReason::separator);
            continue;
        }

        const QString term = dictionaryDisplayForm(*termText);
        if (term.isEmpty()) {
            ++result.emptyLineCount;
            continue;
        }
        if (!std::exchange(headerTested, true) && term.toLower() == QLatin1String("term")) {
            ++result.skippedHeaderCount;
            continue;
        }
        if (line.contains(QLatin1Char('\t')))
            invalid(DictionaryImportInvalidReason::tab);
        else if (containsControlCharacter(line))
            invalid(DictionaryImportInvalidReason::controlCharacter);
        else if (isLonger(term, maximumTermLength))
            invalid(DictionaryImportInvalidReason::tooLong);
        else
            result.candidates.append({lineNumber, term, term.toLower()});
    }
    return result;
}

} // namespace OrvoKeyboard::DictionaryImportParser
