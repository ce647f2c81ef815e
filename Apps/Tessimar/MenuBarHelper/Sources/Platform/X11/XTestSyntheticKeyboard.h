#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <Services/SyntheticKeyboard.h>
#include <memory>

namespace OrvoKeyboardHelper {

class X11Connection;

// Synthetic keys through XTest on a connection of its own, each burst marked as the program's own for
// the event tap. Typed text goes through spare key codes (ones the keyboard map leaves empty), each given
// the character's keysym for the time of the typing; the map is put back once the application had time
// to read the keys.
class XTestSyntheticKeyboard final : public QObject, public SyntheticKeyboard {
    Q_OBJECT

public:
    // How long the spare key codes keep their characters after the last typed key.
    static constexpr std::chrono::milliseconds mapRestoreDelay{1000};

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
    // A spare key code carrying the keysym; 0 when none is left.
    unsigned int keycodeFor(unsigned long keysym);
    void key(unsigned int keycode, bool pressed);

    std::unique_ptr<X11Connection> m_connection;
    QList<unsigned int> m_spareKeycodes;
    // Spare key codes in use, least recently used first, and what they carry.
    QList<unsigned int> m_assignedOrder;
    QHash<unsigned long, unsigned int> m_assigned;
    QTimer m_restoreTimer;
};

} // namespace OrvoKeyboardHelper
