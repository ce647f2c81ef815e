#pragma once

#include <QChar>
#include <QCoroTask>
#include <QString>

#include <chrono>

namespace OrvoKeyboardHelper {

// Keys the helper sends to the focused application as if typed: the copy and paste shortcuts, and text
// typed character by character. Main thread.
class SyntheticKeyboard {
public:
    virtual ~SyntheticKeyboard() = default;

    // The platform's shortcut for a letter ("C" copy, "V" paste): Ctrl+letter, or Ctrl+Shift+letter for a
    // terminal, which keeps Ctrl+C for interrupting its program. `pause` lies between the key events.
    virtual QCoro::Task<bool> sendShortcut(QChar letter, bool terminal, std::chrono::milliseconds pause) = 0;
    // One key press per user-perceived character, `delay` after each; false when a key could not be sent.
    virtual QCoro::Task<bool> typeText(QString text, std::chrono::microseconds delay) = 0;
};

} // namespace OrvoKeyboardHelper
