#pragma once

#include <Shared/Models/DictionaryEntry.h>

#include <memory>
#include <variant>

namespace OrvoKeyboard {

// The cases of adding one term.
namespace AddTermOutcome {
// A new entry was inserted and saved.
struct added {
    std::shared_ptr<DictionaryEntry> entry;
};
// An entry of the same normalised form is stored (it is carried, unchanged); nothing was written.
struct alreadyExists {
    std::shared_ptr<DictionaryEntry> entry;
};
} // namespace AddTermOutcome

using AddTermResult = std::variant<AddTermOutcome::added, AddTermOutcome::alreadyExists>;

} // namespace OrvoKeyboard
