#include "ClipboardPromptLayout.h"

#include "TextLineEstimate.h"

#include <algorithm>

namespace OrvoKeyboardHelper::ClipboardPromptLayout {

double textHeight(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    return 20.0 * double(std::min<qsizetype>(TextLineEstimate::lines(trimmed, 31), 2));
}

double noteHeight(const QString& note) {
    // Every language's note takes up to two lines of the column; it is never cut short.
    return note.isEmpty() ? 0 : 36;
}

double cardHeight(const QString& text, ClipboardRecoveryState state, const QString& note) {
    // The title row, the paddings and the quotation's spacing take 52 together; the card is 52, 72 or 92
    // high, and 46 more with the copy button's row.
    return 52 + textHeight(text) + (state == ClipboardRecoveryState::needsCopy ? 46 : 0) +
           (note.isEmpty() ? 0 : 9 + noteHeight(note));
}

} // namespace OrvoKeyboardHelper::ClipboardPromptLayout
