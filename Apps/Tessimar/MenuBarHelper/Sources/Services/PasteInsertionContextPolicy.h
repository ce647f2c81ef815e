#pragma once

#include <Shared/Models/DictationContext.h>

#include <Models/PasteFallbackDecision.h>
#include <optional>

namespace OrvoKeyboardHelper::PasteInsertionContextPolicy {

// Whether insertion probes the chat application's Edit > Paste item before pasting: those applications
// hide their input field from accessibility, so the menu is the only sign that a paste will land.
bool shouldProbePasteMenu(const std::optional<OrvoKeyboard::DictationContext>& context,
                          const PasteFallbackDecision& focusedElementDecision, bool isEditingSelection);

// Whether insertion skips the paste fallback because the focused surface of a chat or a browser will not
// take it.
bool shouldSkipPasteFallback(const std::optional<OrvoKeyboard::DictationContext>& context,
                             const PasteFallbackDecision& focusedElementDecision, bool isEditingSelection);

} // namespace OrvoKeyboardHelper::PasteInsertionContextPolicy
