#include "SessionFixture.h"

#include <CommonSettings/UserDefaults.h>

namespace OrvoKeyboardHelper::Testing {

MenuBarAppState::Collaborators sessionCollaborators() {
    MenuBarAppState::Collaborators collaborators;
    collaborators.statsDefaults = CommonSettings::UserDefaults::suite(QStringLiteral("session-test-stats"));
    collaborators.statsChangedNotificationName = QStringLiteral("org.orvokeyboard.test.statsChanged");
    collaborators.quitHelper = [] {};
    return collaborators;
}

std::unique_ptr<MenuBarAppState> makeSession(MenuBarAppState::Collaborators collaborators) {
    return std::make_unique<MenuBarAppState>(std::move(collaborators));
}

} // namespace OrvoKeyboardHelper::Testing
