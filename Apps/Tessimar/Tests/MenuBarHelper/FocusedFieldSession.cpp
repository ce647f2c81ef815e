#include "FocusedFieldSession.h"

#include "FocusedFieldParts.h"

namespace OrvoKeyboardHelper::Testing {

std::unique_ptr<MenuBarAppState> focusedFieldSession(FocusedFieldParts& fields,
                                                     DictationInsertion::InsertionParts insertion,
                                                     MenuBarAppState::Collaborators collaborators) {
    collaborators.frontmostBundleIdentifier = [&fields] { return fields.frontBundle; };
    std::unique_ptr<MenuBarAppState> session = makeSession(std::move(collaborators));
    session->insertion().setInsertionParts(std::move(insertion));
    return session;
}

} // namespace OrvoKeyboardHelper::Testing
