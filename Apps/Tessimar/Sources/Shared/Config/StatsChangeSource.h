#pragma once

#include <QString>

namespace OrvoKeyboard {

// Who posted the statistics-changed notification (AppConfig::statsChangedNotification()), sent as its
// object. The main program refreshes on every object but its own.
enum class StatsChangeSource { mainApp, helper };

inline QString rawValue(StatsChangeSource source) {
    return source == StatsChangeSource::mainApp ? QStringLiteral("mainApp") : QStringLiteral("helper");
}

} // namespace OrvoKeyboard
