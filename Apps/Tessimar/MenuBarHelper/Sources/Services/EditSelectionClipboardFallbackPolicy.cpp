#include "EditSelectionClipboardFallbackPolicy.h"

#include <QChar>
#include <QStringView>

namespace OrvoKeyboardHelper::EditSelectionClipboardFallbackPolicy {

using OrvoKeyboard::AppType;
using OrvoKeyboard::DictationContext;

namespace {

bool containsAny(const QString& text, std::initializer_list<QStringView> needles) {
    for (const QStringView needle : needles)
        if (text.contains(needle))
            return true;
    return false;
}

bool isMeaningfulCategory(QChar::Category category) {
    switch (category) {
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

// Whitespace and the object replacement character that rich text fields report for embedded objects are
// not a selection worth editing.
bool isMeaningful(const QString& text) {
    for (const char32_t codePoint : text.toUcs4())
        if (codePoint != 0xFFFC && isMeaningfulCategory(QChar::category(codePoint)))
            return true;
    return false;
}

} // namespace

bool shouldForceClipboardFallbackWithoutAXSelectionSignal(const DictationContext& context) {
    const QString bundleId = context.bundleId.toLower();
    const QString appName = context.appName.toLower();
    if (context.appType == AppType::browser && (!context.inputContext || !context.inputContext->isEditable))
        return true;
    if (containsAny(bundleId, {u"wechat", u"xinwechat", u"lark", u"feishu"}))
        return true;
    if (bundleId == u"com.apple.mail")
        return true;
    return bundleId.contains(u"cursor") || appName.contains(u"cursor") || bundleId.contains(u"obsidian") ||
           appName.contains(u"obsidian");
}

bool mayActivateEditAfterConfigBinding(const std::optional<DictationContext>& context, bool voiceEditEnabled,
                                       bool currentlyEditing) {
    if (!voiceEditEnabled || currentlyEditing || !context)
        return false;
    const auto& input = context->inputContext;
    const std::optional<qint64> rangeLength = input ? input->selectedRangeLength : std::nullopt;
    if (input && input->selectedText && isMeaningful(*input->selectedText) && rangeLength.value_or(1) != 0)
        return true;
    if (context->appType == AppType::terminal)
        return false;
    if (rangeLength && *rangeLength >= 0)
        return *rangeLength > 0;
    return shouldForceClipboardFallbackWithoutAXSelectionSignal(*context);
}

} // namespace OrvoKeyboardHelper::EditSelectionClipboardFallbackPolicy
