#pragma once

#include <QString>

#include <Models/ClipboardRecoveryState.h>

namespace OrvoKeyboardHelper::ClipboardPromptLayout {

// The quotation's height: 0 for a blank text, else 20 per line, at most two lines, a line being 31
// characters or a line-feed piece.
double textHeight(const QString& text);
// The card: 52 plus the quotation, plus 46 for the copy button's row while a copy is
// needed (52, 72, 92 copied; 98, 118, 138 needing a copy).
double cardHeight(const QString& text, ClipboardRecoveryState state);

} // namespace OrvoKeyboardHelper::ClipboardPromptLayout
