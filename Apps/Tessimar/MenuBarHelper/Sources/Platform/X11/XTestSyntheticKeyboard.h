#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <Services/SyntheticKeyboard.h>
#include <memory>

namespace OrvoKeyboardHelper {

class X11Connection;

// Synthetic keys through XTest on a connection of its own, each burst marked as the program's own for
// the event tap. What a typed character becomes does not depend on the modifiers the user holds or locks
// meanwhile: it goes by a key of the keyboard map only where that key gives it at every Shift and Caps
// Lock state (the space bar), else through a spare key code (one the map leaves empty) given the
// character on both levels of the alphabetic key type, which takes Shift and Caps Lock as its own, so
// that neither picks another character nor makes a letter a capital (in GTK, only for a character with a
// second keysym: its Latin-1 or legacy keysym and its Unicode one); the map is put back once the
// application had time to read the keys. An application that reads a key whose code changed meaning a
// moment before may lose it (Chromium does), so spare codes are given their keysyms ahead, for as many
// characters as they hold, and the keys follow once the change had time to reach the applications.
class XTestSyntheticKeyboard final : public QObject, public SyntheticKeyboard {
    Q_OBJECT

public:
    // How long the spare key codes keep their characters after the last typed key.
    static constexpr std::chrono::milliseconds mapRestoreDelay{1000};
    // How long the keys wait after spare key codes were given new keysyms.
    static constexpr std::chrono::milliseconds mapSettleDelay{50};

    explicit XTestSyntheticKeyboard(QObject* parent = nullptr);
    ~XTestSyntheticKeyboard() override;

    static XTestSyntheticKeyboard& shared();

    bool isConnected() const;

    QCoro::Task<bool> sendChord(Qt::KeyboardModifiers modifiers, Qt::Key key,
                                std::chrono::milliseconds pause) override;
    QCoro::Task<bool> typeText(QString text, std::chrono::microseconds delay) override;

    // Puts the spare key codes back to empty at once.
    void restoreKeyboardMap();

private:
    // The keysyms that a key of the keyboard map gives whatever Shift, Caps Lock and the group are, by
    // key code.
    QHash<unsigned long, unsigned int> residentKeys() const;
    // Gives spare key codes to the keysyms of characters from `first` on that the map does not type, for
    // as many characters as the spare codes hold; the end of that run. `remapped`: a code changed keysym.
    qsizetype mapAhead(const QList<QList<unsigned long>>& characters, qsizetype first,
                       const QHash<unsigned long, unsigned int>& resident, bool& remapped);
    // A spare key code for the keysym, taken from one not in `keep` when none is free, and noted in
    // `changed` when it is to carry the keysym from now on; 0 when none is left.
    unsigned int keycodeFor(unsigned long keysym, const QSet<unsigned long>& keep,
                            QList<unsigned int>& changed);
    // Gives the spare key codes their characters on both levels of the alphabetic type, in one change. No
    // type of its own: Xlib programs that already read the map (xterm) never learn of a type added later.
    void giveKeysyms(const QList<unsigned int>& keycodes);
    void key(unsigned int keycode, bool pressed);

    std::unique_ptr<X11Connection> m_connection;
    QList<unsigned int> m_spareKeycodes;
    // Spare key codes in use, least recently used first, and what they carry.
    QList<unsigned int> m_assignedOrder;
    QHash<unsigned long, unsigned int> m_assigned;
    QTimer m_restoreTimer;
};

} // namespace OrvoKeyboardHelper
