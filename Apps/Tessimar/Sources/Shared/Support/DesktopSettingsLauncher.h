#pragma once

#include <Shared/Support/SettingsPane.h>

#include <QString>
#include <QStringList>

namespace OrvoKeyboard {

// Opens the desktop's own settings program at the sound or the accessibility page: the first of the
// known settings programs (GNOME, KDE, PulseAudio's volume control) found on the PATH, started on its
// own. Without any of them nothing opens.
class DesktopSettingsLauncher {
public:
    DesktopSettingsLauncher() = delete;

    struct Command {
        QString program;
        QStringList arguments;
    };

    // The candidates for a page, in order of preference.
    static QList<Command> candidates(SettingsPane pane);
    // Starts the first candidate found; false when none is installed or it could not start.
    static bool open(SettingsPane pane);
};

} // namespace OrvoKeyboard
