#pragma once

#include <Shared/Models/DictationContext.h>

#include <optional>

namespace OrvoKeyboardHelper::EditSelectionClipboardFallbackPolicy {

// Whether a voice edit must read the selection by a simulated copy because the accessibility interface
// gives no selection signal for this kind of field: browsers outside an editable field and applications
// known to hide their selection, unless the context knows the application holds no selection.
bool shouldForceClipboardFallbackWithoutAXSelectionSignal(const OrvoKeyboard::DictationContext& context);

// Whether voice-edit mode may still switch on once the refinement configuration is bound: a meaningful
// selection or a positive selected range says yes; otherwise applications without a selection signal do.
bool mayActivateEditAfterConfigBinding(const std::optional<OrvoKeyboard::DictationContext>& context,
                                       bool voiceEditEnabled, bool currentlyEditing);

} // namespace OrvoKeyboardHelper::EditSelectionClipboardFallbackPolicy
