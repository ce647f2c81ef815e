#pragma once

#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <Shared/InterProcess/MenuBarUpdateState.h>

#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// One entry of the status item's menu, as the menu is built at each opening.
struct StatusMenuEntry {
    enum class Kind { command, separator, quit };

    Kind kind = Kind::command;
    QString title;
    // A portable key sequence ("Ctrl+,"), empty for none.
    QString shortcut;
    // The page the entry opens; none for separators and quit.
    std::optional<OrvoKeyboard::MainAppLaunchCommand::Command> command;
    bool enabled = true;

    // The whole menu, top to bottom, for the build variant `variant`, with the update entry for
    // `updateState` (none: no main program running, or no record it wrote).
    static QList<StatusMenuEntry> entries(const QString& variant,
                                          const std::optional<OrvoKeyboard::MenuBarUpdateState>& updateState);
    // The update entry alone.
    static StatusMenuEntry updateEntry(const std::optional<OrvoKeyboard::MenuBarUpdateState>& updateState);
    // The first entry's application name: "app.name" with the build variant's suffix.
    static QString applicationName(const QString& variant);

    friend bool operator==(const StatusMenuEntry&, const StatusMenuEntry&) = default;
};

} // namespace OrvoKeyboardHelper
