#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

namespace OrvoKeyboard {

// The desktop's own file chooser for the program's file pickers. Qt shows it through its XDG desktop
// portal platform theme, which keeps the desktop's theme for everything else, but picks that theme by
// itself only inside a sandbox; elsewhere its pickers fall back to Qt's widget dialog. So the program
// asks for the portal theme when the portal is installed with a backend that implements the file chooser,
// and neither the environment nor the command line names a theme. Read from the installed files, before
// the application (and its bus connection) exists.
class DesktopFileChooser {
public:
    static inline const QString platformThemeArgument = QStringLiteral("-platformtheme");
    static inline const QString portalTheme = QStringLiteral("xdgdesktopportal");

    // The folders the portal's service and backend files are looked for in: XDG_DATA_HOME (default
    // ~/.local/share), then XDG_DATA_DIRS (default /usr/local/share:/usr/share).
    static QStringList dataFolders(const QProcessEnvironment& environment);
    // Whether an installed portal service has a backend that implements the file chooser.
    static bool portalOffersFileChooser(const QStringList& dataFolders);
    // Whether the program should ask Qt for the portal theme.
    static bool prefersPortal(const QProcessEnvironment& environment, const QStringList& arguments);

    // argv with "-platformtheme xdgdesktopportal" added when the portal is preferred, ending in a null
    // pointer as argv does; `argc` becomes its count. The added strings are static.
    static std::vector<char*> applicationArguments(int& argc, char** argv);
};

} // namespace OrvoKeyboard
