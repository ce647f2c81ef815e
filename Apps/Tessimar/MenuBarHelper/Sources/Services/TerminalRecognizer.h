#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <Models/FrontmostApplication.h>
#include <optional>

namespace OrvoKeyboardHelper {

// Tells terminals from other applications and how each takes a paste. A terminal reads Ctrl+V as a
// control character of its own (xterm shows ^V), so a paste there needs the terminal's own chord. A
// terminal is known by its window class, by its desktop entry's category TerminalEmulator, or by the
// terminal role of its focused element (a terminal inside another program). Main thread.
class TerminalRecognizer {
public:
    enum class Paste {
        // Pastes the clipboard in most terminals.
        controlShiftV,
        // Pastes the primary selection: xterm and its kin have no clipboard chord, and every terminal
        // widget of the X desktop takes it, so it also serves a terminal whose chord we do not know.
        shiftInsert,
    };

    // `applicationDirectories` empty: the desktop's ($XDG_DATA_HOME and $XDG_DATA_DIRS, each with
    // "applications").
    explicit TerminalRecognizer(QStringList applicationDirectories = {});
    static TerminalRecognizer& shared();

    // The terminal's paste when the application is a terminal or its focused element has the terminal
    // role; nothing for any other application.
    std::optional<Paste> paste(const FrontmostApplication& front, bool terminalRole);
    // Whether the application is a terminal by its window class or desktop entry alone.
    bool isTerminalApplication(const FrontmostApplication& front);

private:
    // Lower-case desktop ids, window classes and program names of the desktop entries, each with
    // whether its entry is a terminal emulator. Read again when a directory changed.
    const QHash<QString, bool>& desktopEntries();

    QStringList m_directories;
    QHash<QString, bool> m_entries;
    QHash<QString, QDateTime> m_readAt;
};

} // namespace OrvoKeyboardHelper
