#pragma once

#include <QCoroTask>
#include <QString>
#include <Qt>

#include <chrono>

namespace OrvoKeyboardHelper {

// Keys the helper sends to the focused application as if typed: the copy and paste shortcuts, and text
// typed character by character. Main thread.
class SyntheticKeyboard {
public:
    virtual ~SyntheticKeyboard() = default;

    // A key with modifiers held (Ctrl+C, Ctrl+Shift+V, Shift+Insert): the modifiers go down first and up
    // last; `pause` lies between the key events. Control, Shift and Alt are the modifiers understood.
    virtual QCoro::Task<bool> sendChord(Qt::KeyboardModifiers modifiers, Qt::Key key,
                                        std::chrono::milliseconds pause) = 0;
    // One key press per user-perceived character, `delay` after each; false when a key could not be sent.
    virtual QCoro::Task<bool> typeText(QString text, std::chrono::microseconds delay) = 0;
};

} // namespace OrvoKeyboardHelper
