#include <Shared/Config/AppConfig.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <MainApp/Platform/XdgAutostartEntry.h>
#include <algorithm>

namespace OrvoKeyboard {

XdgAutostartEntry XdgAutostartEntry::mainProgram() {
    return XdgAutostartEntry(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                 QStringLiteral("/autostart/") + AppConfig::mainAppBundleId() +
                                 QStringLiteral(".desktop"),
                             AppConfig::productName(), QCoreApplication::applicationFilePath());
}

XdgAutostartEntry::XdgAutostartEntry(QString filePath, QString name, QString executable)
    : m_filePath(std::move(filePath))
    , m_name(std::move(name))
    , m_executable(std::move(executable)) {}

bool XdgAutostartEntry::exists() const {
    return QFileInfo::exists(m_filePath);
}

QString XdgAutostartEntry::execValue(const QString& program) {
    if (program.isEmpty() || program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return {};
    // A field code would be expanded by the launcher: "%" is written "%%" whether quoted or not.
    QString escaped = program;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    const bool needsQuotes = std::any_of(escaped.cbegin(), escaped.cend(),
                                         [](QChar character) { return reserved.contains(character); });
    if (!needsQuotes)
        return escaped;
    // Inside quotes ", `, $ and \ take a backslash; the value is a string as well, whose own escape
    // doubles every backslash once more.
    QString quoted;
    for (const QChar character : escaped) {
        if (character == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (character == QLatin1Char('"') || character == QLatin1Char('`') ||
                 character == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + character;
        else
            quoted += character;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString XdgAutostartEntry::contents() const {
    QString name = m_name;
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(name, execValue(m_executable), AppConfig::mainAppBundleId());
}

bool XdgAutostartEntry::install() const {
    if (execValue(m_executable).isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
        return false;
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(contents().toUtf8());
    return file.commit();
}

bool XdgAutostartEntry::remove() const {
    return !exists() || QFile::remove(m_filePath);
}

} // namespace OrvoKeyboard
