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
// the event tap. A typed character goes by the key that carries it on the keyboard map (with Shift where
// it is on the shifted level), else through a spare key code (one the map leaves empty) given the
// character's keysym for the time of the typing; the map is put back once the application had time to
// read the keys. An application that reads a key whose code changed meaning a moment before may lose it
// (Chromium does), so spare codes are given their keysyms ahead, for as many characters as they hold, and
// the keys follow once the change had time to reach the applications.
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
    // A key of the keyboard map that types a keysym, and whether with Shift.
    struct ResidentKey {
        unsigned int keycode = 0;
        bool shifted = false;
    };
    // The keysyms the keyboard map types on its current group, as the lock state leaves them: with Caps
    // Lock on, letters are left to spare key codes.
    QHash<unsigned long, ResidentKey> residentKeys() const;
    // Gives spare key codes to the keysyms of characters from `first` on that the map does not type, for
    // as many characters as the spare codes hold; the end of that run. `remapped`: a code changed keysym.
    qsizetype mapAhead(const QList<QList<unsigned long>>& characters, qsizetype first,
                       const QHash<unsigned long, ResidentKey>& resident, bool& remapped);
    // A spare key code carrying the keysym, taken from one not in `keep` when none is free; 0 when none is
    // left.
    unsigned int keycodeFor(unsigned long keysym, const QSet<unsigned long>& keep, bool& remapped);
    void key(unsigned int keycode, bool pressed);

    std::unique_ptr<X11Connection> m_connection;
    QList<unsigned int> m_spareKeycodes;
    // Spare key codes in use, least recently used first, and what they carry.
    QList<unsigned int> m_assignedOrder;
    QHash<unsigned long, unsigned int> m_assigned;
    QTimer m_restoreTimer;
};

} // namespace OrvoKeyboardHelper
