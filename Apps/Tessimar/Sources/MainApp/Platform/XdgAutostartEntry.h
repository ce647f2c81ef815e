#pragma once

#include <QString>

namespace OrvoKeyboard {

// The main program's entry in the desktop's autostart folder ("$XDG_CONFIG_HOME/autostart/<bundle
// identifier>.desktop"): while the file exists, the desktop session starts the program at login. The entry
// starts the program by the absolute path of its executable, so an installation outside the PATH starts
// as well. Any thread; it keeps no state besides its identity.
class XdgAutostartEntry {
public:
    // The running main program's: its bundle identifier, the product name and this executable.
    static XdgAutostartEntry mainProgram();

    XdgAutostartEntry(QString filePath, QString name, QString executable);

    const QString& filePath() const { return m_filePath; }
    bool exists() const;
    // Writes the entry whole (a reader never sees half of it); false when it could not be written.
    bool install() const;
    // True when no entry remains.
    bool remove() const;

    // The file's text.
    QString contents() const;
    // The Exec value that starts `program` with no arguments, quoted and escaped as desktop entries
    // require; empty for a path no entry can hold (one with a line break).
    static QString execValue(const QString& program);

private:
    QString m_filePath;
    QString m_name;
    QString m_executable;
};

} // namespace OrvoKeyboard
