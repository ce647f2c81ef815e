#include "PasteInsertionContextPolicy.h"

namespace OrvoKeyboardHelper::PasteInsertionContextPolicy {

using OrvoKeyboard::AppType;
using OrvoKeyboard::DictationContext;

namespace {

constexpr QStringView focusedElementUnknown = u"focused_element_unknown";
constexpr QStringView pasteMenuEnabled = u"paste_menu_enabled";

bool supportsPasteMenuProbe(const QString& bundleId) {
    const QString lowered = bundleId.toLower();
    return lowered.contains(u"xinwechat") || lowered.contains(u"wework") || lowered.contains(u"wxwork") ||
           lowered.contains(u"wecom");
}

bool hasEditableInput(const DictationContext& context) {
    return context.inputContext && context.inputContext->isEditable;
}

} // namespace

bool shouldProbePasteMenu(const std::optional<DictationContext>& context,
                          const PasteFallbackDecision& focusedElementDecision, bool isEditingSelection) {
    if (!context || context->appType != AppType::chat)
        return false;
    const bool unknownElement = focusedElementDecision.reason == focusedElementUnknown;
    if (isEditingSelection && !hasEditableInput(*context) &&
        (!focusedElementDecision.allowsPaste || unknownElement) && supportsPasteMenuProbe(context->bundleId))
        return true;
    return unknownElement && context->bundleId.toLower().contains(u"xinwechat");
}

bool shouldSkipPasteFallback(const std::optional<DictationContext>& context,
                             const PasteFallbackDecision& focusedElementDecision,
                             bool /*isEditingSelection*/) {
    if (!context)
        return false;
    const bool unknownElement = focusedElementDecision.reason == focusedElementUnknown;
    switch (context->appType) {
    case AppType::chat:
        if (hasEditableInput(*context) || focusedElementDecision.reason == pasteMenuEnabled)
            return false;
        return !focusedElementDecision.allowsPaste || unknownElement;
    case AppType::browser:
        if (hasEditableInput(*context))
            return false;
        return !focusedElementDecision.allowsPaste || unknownElement;
    case AppType::ide:
    case AppType::terminal:
    case AppType::other:
        return false;
    }
    return false;
}

} // namespace OrvoKeyboardHelper::PasteInsertionContextPolicy
