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
// Whether textForTerminal() changes the text: it holds a line break or another control character.
bool changesForTerminal(const QString& text);
// The text as it goes to a terminal, on one line: each line break would press Return and run what stands
// before it (in a shell that does not bracket pastes, or when typed), and a refined text may break lines
// the user did not speak (a list). The line breaks it begins and ends with go, with the blanks among them;
// each run of line breaks inside becomes one blank. Every other control character but the tab goes (C0,
// DEL and C1): a refined text can carry text from the screen, and an escape, Ctrl+C or Ctrl+D would act on
// the terminal or on the program in it, whatever the terminal or the shell does with a paste. Nothing when
// it holds nothing else.
QString textForTerminal(const QString& text);

} // namespace OrvoKeyboardHelper::TextInsertionRoutePolicy
