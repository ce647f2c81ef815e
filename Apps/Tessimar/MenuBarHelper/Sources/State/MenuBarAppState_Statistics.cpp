#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

// Interim: the counters keep their initial values until the statistics are wired in.
void MenuBarAppState::loadStatsFromSharedDefaults() {
    CommonKit::logDebug(QStringLiteral("Dictation counters are not loaded yet"), category);
}

// Interim: see loadStatsFromSharedDefaults().
void MenuBarAppState::handleStatsChangedNotification(const std::optional<QString>& object) {
    Q_UNUSED(object);
    CommonKit::logDebug(QStringLiteral("Statistics change ignored until the counters are wired in"),
                        category);
}

} // namespace OrvoKeyboardHelper
