#pragma once

#include <TestSupport/AccessibleApplication.h>

#include <QList>
#include <QStringList>

#include <optional>

// What a screen reader gets from a window, as the AT-SPI bus gives it (TestSupport::readOwnAccessibleTree).
namespace AccessibleReading {

using Node = TestSupport::AccessibleApplication::Node;

// The names among `nodes` that are keys of the programs' text table, or are made like one (an
// identifier such as "login.codeHelp.open"): a screen reader would read the key out instead of a text.
QStringList textKeysAmong(const QList<Node>& nodes);
// The controls among `nodes` a user reaches (buttons, list and menu items, tabs, switches, fields, links,
// dialogs) that show and have no name: a screen reader would only say "button".
QStringList unnamedControlsAmong(const QList<Node>& nodes);
// The names of the dialogs among `nodes` that show, in the tree's order.
QStringList dialogNamesAmong(const QList<Node>& nodes);
// The innermost object with the focus; nothing when none has it.
std::optional<Node> focused(const QList<Node>& nodes);

} // namespace AccessibleReading
