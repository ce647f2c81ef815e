#pragma once

#include <QString>

#include <Models/ClipboardRecoveryState.h>

namespace OrvoKeyboardHelper::ClipboardPromptLayout {

// The quotation's height: 0 for a blank text, else 20 per line, at most two lines, a line being 31
// characters or a line-feed piece.
double textHeight(const QString& text);
// The note that the dictation was not saved: two lines of 18 below the quotation, 0 without a note.
double noteHeight(const QString& note);
// The card: 52 plus the quotation, plus 46 for the copy button's row while a copy is
// needed (52, 72, 92 copied; 98, 118, 138 needing a copy), plus the note and its spacing of 9.
double cardHeight(const QString& text, ClipboardRecoveryState state, const QString& note = {});

} // namespace OrvoKeyboardHelper::ClipboardPromptLayout
