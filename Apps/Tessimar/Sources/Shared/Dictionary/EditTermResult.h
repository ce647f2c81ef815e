#pragma once

#include <Shared/Models/DictionaryEntry.h>

#include <memory>
#include <variant>

namespace OrvoKeyboard {

// The cases of changing one term.
namespace EditTermOutcome {
// The entry passed in now holds the new text, saved.
struct updated {
    std::shared_ptr<DictionaryEntry> entry;
};
// Another entry (carried) already has the new normalised form; nothing changed.
struct duplicate {
    std::shared_ptr<DictionaryEntry> entry;
};
// The new text is blank; nothing changed.
struct emptyTerm {};
// The store refused the change; the entry is as it was stored.
struct notSaved {};
} // namespace EditTermOutcome

using EditTermResult = std::variant<EditTermOutcome::updated, EditTermOutcome::duplicate,
                                    EditTermOutcome::emptyTerm, EditTermOutcome::notSaved>;

} // namespace OrvoKeyboard
