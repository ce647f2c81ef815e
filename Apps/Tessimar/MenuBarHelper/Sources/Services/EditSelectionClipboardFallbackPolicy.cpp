#include "EditSelectionClipboardFallbackPolicy.h"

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

} // namespace

bool shouldForceClipboardFallbackWithoutAXSelectionSignal(const DictationContext& context) {
    // No copy can find what the application does not hold.
    if (context.holdsNoSelection)
        return false;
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
    if (input && input->selectedText &&
        OrvoKeyboard::InputContext::containsMeaningfulText(*input->selectedText) &&
        rangeLength.value_or(1) != 0)
        return true;
    if (context->appType == AppType::terminal)
        return false;
    if (rangeLength && *rangeLength >= 0)
        return *rangeLength > 0;
    return shouldForceClipboardFallbackWithoutAXSelectionSignal(*context);
}

} // namespace OrvoKeyboardHelper::EditSelectionClipboardFallbackPolicy
