#include <QDir>
#include <QFile>

#include <MainApp/Platform/DesktopFileChooser.h>

namespace OrvoKeyboard {

namespace {

const QString desktopFileChooserPortalService =
    QStringLiteral("dbus-1/services/org.freedesktop.portal.Desktop.service");
const QString desktopFileChooserBackends = QStringLiteral("xdg-desktop-portal/portals");
const QString desktopFileChooserInterface = QStringLiteral("org.freedesktop.impl.portal.FileChooser");

// A backend's description file ("[portal]" with "Interfaces=a;b;") names the file chooser.
bool implementsFileChooser(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inPortalGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inPortalGroup = line == QLatin1String("[portal]");
            continue;
        }
        if (!inPortalGroup || !line.startsWith(QLatin1String("Interfaces")))
            continue;
        const QString value = line.section(QLatin1Char('='), 1);
        if (value.split(QLatin1Char(';'), Qt::SkipEmptyParts).contains(desktopFileChooserInterface))
            return true;
    }
    return false;
}

} // namespace

QStringList DesktopFileChooser::dataFolders(const QProcessEnvironment& environment) {
    QStringList folders;
    const QString home = environment.value(QStringLiteral("XDG_DATA_HOME"));
    folders.append(
        !home.isEmpty() ? home : environment.value(QStringLiteral("HOME")) + QStringLiteral("/.local/share"));
    const QString dirs = environment.value(QStringLiteral("XDG_DATA_DIRS"));
    folders.append((dirs.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : dirs)
                       .split(QLatin1Char(':'), Qt::SkipEmptyParts));
    return folders;
}

bool DesktopFileChooser::portalOffersFileChooser(const QStringList& dataFolders) {
    const bool portalInstalled =
        std::any_of(dataFolders.begin(), dataFolders.end(), [](const QString& folder) {
            return QFile::exists(QDir(folder).filePath(desktopFileChooserPortalService));
        });
    if (!portalInstalled)
        return false;
    for (const QString& folder : dataFolders) {
        const QDir backends(QDir(folder).filePath(desktopFileChooserBackends));
        for (const QString& name : backends.entryList({QStringLiteral("*.portal")}, QDir::Files))
            if (implementsFileChooser(backends.filePath(name)))
                return true;
    }
    return false;
}

bool DesktopFileChooser::prefersPortal(const QProcessEnvironment& environment, const QStringList& arguments) {
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORMTHEME")).isEmpty())
        return false;
    if (arguments.contains(platformThemeArgument) ||
        arguments.contains(QLatin1Char('-') + platformThemeArgument))
        return false;
    return portalOffersFileChooser(dataFolders(environment));
}

std::vector<char*> DesktopFileChooser::applicationArguments(int& argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    QStringList texts;
    for (char* argument : arguments)
        texts.append(QString::fromLocal8Bit(argument));
    if (prefersPortal(QProcessEnvironment::systemEnvironment(), texts)) {
        static char themeArgument[] = "-platformtheme";
        static char theme[] = "xdgdesktopportal";
        arguments.insert(arguments.begin() + std::min<std::size_t>(1, arguments.size()),
                         {themeArgument, theme});
    }
    argc = int(arguments.size());
    arguments.push_back(nullptr);
    return arguments;
}

} // namespace OrvoKeyboard
