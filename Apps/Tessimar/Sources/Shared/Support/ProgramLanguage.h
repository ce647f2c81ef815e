#pragma once

#include <QString>

#include <optional>

// The interface language both programs show: the language the user chose in the main program (shared as
// "selectedLanguage") becomes the default locale, and its text table answers over the built-in English
// texts; for Chinese, Japanese and Korean the language's face of the CJK font draws the characters the
// interface font lacks. Without a choice the desktop's language picks the table. The account package's
// texts (its errors) come from its own catalogue in the same language. Main thread.
namespace OrvoKeyboard::ProgramLanguage {

void apply(const std::optional<QString>& language);

} // namespace OrvoKeyboard::ProgramLanguage
