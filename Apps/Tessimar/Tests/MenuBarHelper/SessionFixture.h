#pragma once

#include <State/MenuBarAppState.h>
#include <memory>

namespace OrvoKeyboardHelper::Testing {

// Collaborators for a session under test: statistics in a suite of the test's own, no recovery delays,
// and a quit hook that only counts. Tests override what they exercise before building the session.
MenuBarAppState::Collaborators sessionCollaborators();

std::unique_ptr<MenuBarAppState>
makeSession(MenuBarAppState::Collaborators collaborators = sessionCollaborators());

} // namespace OrvoKeyboardHelper::Testing
