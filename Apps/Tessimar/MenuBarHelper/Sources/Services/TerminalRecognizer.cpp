#include <Shared/Models/AppType.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <Services/TerminalRecognizer.h>

namespace OrvoKeyboardHelper {
namespace {

// Window classes of the terminals without a clipboard chord; they paste the primary selection with
// Shift+Insert.
const QStringList primarySelectionTerminals{
    QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("rxvt"),   QStringLiteral("urxvt"),
    QStringLiteral("aterm"), QStringLiteral("eterm"),  QStringLiteral("mlterm"), QStringLiteral("kterm")};

QStringList identities(const FrontmostApplication& front) {
    QStringList names;
    for (const QString& name : {front.bundleIdentifier, front.localizedName}) {
        if (!name.isEmpty() && !names.contains(name.toLower()))
            names.append(name.toLower());
    }
    return names;
}

// What a desktop entry says in its main group: whether it is a terminal emulator, under which names a
// window of it may appear.
void readEntry(const QString& path, const QString& desktopID, QHash<QString, bool>& entries) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    bool inMainGroup = false;
    bool terminal = false;
    QStringList names{desktopID.toLower()};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Categories"))
            terminal = value.split(QLatin1Char(';')).contains(QLatin1String("TerminalEmulator"));
        else if (key == QLatin1String("StartupWMClass"))
            names.append(value.toLower());
        else if (key == QLatin1String("Exec") || key == QLatin1String("TryExec"))
            names.append(QFileInfo(value.section(QLatin1Char(' '), 0, 0)).fileName().toLower());
    }
    for (const QString& name : std::as_const(names)) {
        // The first entry of a name wins, as the first directory's entry does; a terminal is kept.
        if (!name.isEmpty() && (!entries.contains(name) || terminal))
            entries.insert(name, entries.value(name) || terminal);
    }
}

} // namespace

TerminalRecognizer::TerminalRecognizer(QStringList applicationDirectories)
    : m_directories(std::move(applicationDirectories)) {
    if (m_directories.isEmpty())
        m_directories = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

TerminalRecognizer& TerminalRecognizer::shared() {
    static TerminalRecognizer recognizer;
    return recognizer;
}

const QHash<QString, bool>& TerminalRecognizer::desktopEntries() {
    bool changed = m_readAt.isEmpty();
    for (const QString& directory : std::as_const(m_directories))
        changed = changed || QFileInfo(directory).lastModified() != m_readAt.value(directory);
    if (!changed)
        return m_entries;
    m_entries.clear();
    m_readAt.clear();
    for (const QString& directory : std::as_const(m_directories)) {
        m_readAt.insert(directory, QFileInfo(directory).lastModified());
        const QDir folder(directory);
        for (const QString& name : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files))
            readEntry(folder.filePath(name), name.chopped(8), m_entries);
    }
    return m_entries;
}

bool TerminalRecognizer::isTerminalApplication(const FrontmostApplication& front) {
    const QStringList names = identities(front);
    for (const QString& name : names) {
        if (primarySelectionTerminals.contains(name) ||
            OrvoKeyboard::AppTypes::detect(name) == OrvoKeyboard::AppType::terminal)
            return true;
    }
    const QHash<QString, bool>& entries = desktopEntries();
    return std::any_of(names.cbegin(), names.cend(),
                       [&entries](const QString& name) { return entries.value(name); });
}

std::optional<TerminalRecognizer::Paste> TerminalRecognizer::paste(const FrontmostApplication& front,
                                                                   bool terminalRole) {
    const QStringList names = identities(front);
    if (std::any_of(names.cbegin(), names.cend(),
                    [](const QString& name) { return primarySelectionTerminals.contains(name); }))
        return Paste::shiftInsert;
    if (std::any_of(names.cbegin(), names.cend(), [](const QString& name) {
            return OrvoKeyboard::AppTypes::detect(name) == OrvoKeyboard::AppType::terminal;
        }))
        return Paste::controlShiftV;
    if (terminalRole || isTerminalApplication(front))
        return Paste::shiftInsert;
    return std::nullopt;
}

} // namespace OrvoKeyboardHelper
