#pragma once

#include <QString>

#include <Models/TextInsertionRoute.h>
#include <optional>

namespace OrvoKeyboardHelper::TextInsertionRoutePolicy {

// Multi-line text for a terminal goes straight to the paste: typed or inserted line breaks would run each
// line as a command. Every identity the application classification calls a terminal counts, since Linux
// has no single default terminal.
TextInsertionRoute route(const QString& text, const std::optional<QString>& bundleIdentifier);

} // namespace OrvoKeyboardHelper::TextInsertionRoutePolicy
