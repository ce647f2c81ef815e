#pragma once

#include <QString>

#include <Models/ClipboardRecoveryState.h>

namespace OrvoKeyboardHelper::VoiceEditResultPopupLayout {

// The result box's height: 56 for one or two lines, 22 more per further line (34 characters or a
// line-feed piece each), at most 292.
double contentHeight(const QString& text);
// The 440-wide card: the box plus 98, plus 44 while a copy is needed, plus the note that the dictation was
// not saved (ClipboardPromptLayout::noteHeight) and its spacing of 10.
double cardHeight(const QString& text, ClipboardRecoveryState state, const QString& note = {});

} // namespace OrvoKeyboardHelper::VoiceEditResultPopupLayout
