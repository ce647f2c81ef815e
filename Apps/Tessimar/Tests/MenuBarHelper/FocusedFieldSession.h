#pragma once

#include "SessionFixture.h"

#include <Dictation/DictationInsertion.h>
#include <State/MenuBarAppState.h>
#include <memory>

namespace OrvoKeyboardHelper::Testing {

class FocusedFieldParts;

// A session whose front application is the one `fields` names (`frontBundle`, read at each call) and whose
// insertions go through `insertion`, usually `fields.insertionParts(reader)`; `collaborators` are the rest.
std::unique_ptr<MenuBarAppState>
focusedFieldSession(FocusedFieldParts& fields, DictationInsertion::InsertionParts insertion,
                    MenuBarAppState::Collaborators collaborators = sessionCollaborators());

} // namespace OrvoKeyboardHelper::Testing
