#include "VoiceEditResultPopupLayout.h"

#include "ClipboardPromptLayout.h"
#include "TextLineEstimate.h"

#include <algorithm>

namespace OrvoKeyboardHelper::VoiceEditResultPopupLayout {

double contentHeight(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 56;
    const double lines = double(TextLineEstimate::lines(trimmed, 34));
    return std::min(std::max(56.0, 22 * lines + 20), 292.0);
}

double cardHeight(const QString& text, ClipboardRecoveryState state, const QString& note) {
    return contentHeight(text) + 98 + (state == ClipboardRecoveryState::needsCopy ? 44 : 0) +
           (note.isEmpty() ? 0 : 10 + ClipboardPromptLayout::noteHeight(note));
}

} // namespace OrvoKeyboardHelper::VoiceEditResultPopupLayout
