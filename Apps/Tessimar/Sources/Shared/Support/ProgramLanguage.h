#pragma once

#include <QString>

#include <optional>

// The interface language both programs show: the language the user chose in the main program (shared as
// "selectedLanguage") becomes the default locale; its translation, when one is installed, answers over the
// built-in English texts. Without a choice the desktop's language is the translation's. The account
// package's texts (its errors) come from its own catalogue in the same language.
namespace OrvoKeyboard::ProgramLanguage {

void apply(const std::optional<QString>& language);

} // namespace OrvoKeyboard::ProgramLanguage
