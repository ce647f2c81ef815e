#pragma once

#include <QString>

#include <Models/TextInsertionRoute.h>
#include <optional>

namespace OrvoKeyboardHelper::TextInsertionRoutePolicy {

// Multi-line text for a terminal goes straight to the paste: typed or inserted line breaks would run each
// line as a command. Every identity the application classification calls a terminal counts, since Linux
// has no single default terminal.
TextInsertionRoute route(const QString& text, const std::optional<QString>& bundleIdentifier);
// Whether the application classification calls the application a terminal.
bool isTerminal(const std::optional<QString>& bundleIdentifier);
// Whether the text holds a line break of the platform's newline set.
bool containsLineBreak(const QString& text);
// The text as it goes to a terminal: without the line breaks it ends with (and the blanks among them),
// which would press Return and run the command. Inner line breaks stay for the paste.
QString textForTerminal(const QString& text);

} // namespace OrvoKeyboardHelper::TextInsertionRoutePolicy
