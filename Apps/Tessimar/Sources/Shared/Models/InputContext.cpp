#include <Shared/Models/InputContext.h>
#include <Shared/Support/JsonFields.h>

#include <QChar>

namespace OrvoKeyboard {
namespace {

bool isMeaningful(char32_t scalar) {
    if (scalar == 0xFFFC)
        return false;
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QString>& value) {
    if (value)
        object.insert(QLatin1String(key), *value);
}

} // namespace

// Walks the scalars in place and stops at the first meaningful one; a lone surrogate counts as itself.
bool InputContext::containsMeaningfulText(const QString& text) {
    const qsizetype length = text.size();
    for (qsizetype index = 0; index < length; ++index) {
        char32_t scalar = text.at(index).unicode();
        if (QChar::isHighSurrogate(scalar) && index + 1 < length && text.at(index + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text.at(index), text.at(index + 1));
            ++index;
        }
        if (isMeaningful(scalar))
            return true;
    }
    return false;
}

std::optional<QString> InputContext::effectiveSelectedText() const {
    if (selectedRangeLength && *selectedRangeLength == 0)
        return std::nullopt;
    if (!selectedText || !containsMeaningfulText(*selectedText))
        return std::nullopt;
    return selectedText;
}

QJsonObject InputContext::toJson() const {
    QJsonObject object;
    insertIfPresent(object, "textBeforeCursor", textBeforeCursor);
    insertIfPresent(object, "textAfterCursor", textAfterCursor);
    insertIfPresent(object, "selectedText", selectedText);
    if (selectedRangeLength)
        object.insert(QStringLiteral("selectedRangeLength"), *selectedRangeLength);
    if (cursorPosition)
        object.insert(QStringLiteral("cursorPosition"), *cursorPosition);
    object.insert(QStringLiteral("isEditable"), isEditable);
    insertIfPresent(object, "fullTextHTML", fullTextHTML);
    insertIfPresent(object, "surroundingBefore", surroundingBefore);
    insertIfPresent(object, "surroundingAfter", surroundingAfter);
    insertIfPresent(object, "elementRole", elementRole);
    if (supportsMarkdown)
        object.insert(QStringLiteral("supportsMarkdown"), *supportsMarkdown);
    insertIfPresent(object, "domId", domId);
    insertIfPresent(object, "domClasses", domClasses);
    return object;
}

InputContext InputContext::fromJson(const QJsonObject& object) {
    using namespace JsonFields;
    return InputContext{
        .textBeforeCursor = optionalString(object, QStringLiteral("textBeforeCursor")),
        .textAfterCursor = optionalString(object, QStringLiteral("textAfterCursor")),
        .selectedText = optionalString(object, QStringLiteral("selectedText")),
        .selectedRangeLength = optionalInt64(object, QStringLiteral("selectedRangeLength")),
        .cursorPosition = optionalInt64(object, QStringLiteral("cursorPosition")),
        .isEditable = requiredBool(object, QStringLiteral("isEditable")),
        .fullTextHTML = optionalString(object, QStringLiteral("fullTextHTML")),
        .surroundingBefore = optionalString(object, QStringLiteral("surroundingBefore")),
        .surroundingAfter = optionalString(object, QStringLiteral("surroundingAfter")),
        .elementRole = optionalString(object, QStringLiteral("elementRole")),
        .supportsMarkdown = optionalBool(object, QStringLiteral("supportsMarkdown")),
        .domId = optionalString(object, QStringLiteral("domId")),
        .domClasses = optionalString(object, QStringLiteral("domClasses")),
    };
}

} // namespace OrvoKeyboard
