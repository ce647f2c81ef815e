#pragma once

#include <QByteArray>

#include <atomic>

struct _XDisplay;

namespace OrvoKeyboardHelper {

// An Xlib connection of the helper's own. An X error on it (a key grab another program holds, a window
// that vanished while we read it) is counted instead of ending the process as Xlib's default does, and a
// connection the server broke (the session ended, the server crashed) reads as broken instead of
// exiting. Use it from one thread at a time.
class X11Connection {
public:
    // Opens the named display, or $DISPLAY for an empty name; check isOpen().
    explicit X11Connection(const QByteArray& displayName);
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    ~X11Connection();

    bool isOpen() const { return m_display != nullptr; }
    // Closes the connection. Once it is broken, only the thread that found it broken may close it: Xlib
    // keeps the connection locked for that thread.
    void close();
    _XDisplay* display() const { return m_display; }
    int fileDescriptor() const;
    bool isBroken() const { return m_broken.load(); }

    // The X errors seen so far; compare before and after a request (with a sync in between).
    int errorCount() const { return m_errors.load(); }
    // Whether the display offers XInput 2.2 and XTEST, which global key monitoring needs; the XInput
    // opcode when it does.
    bool supportsInputMonitoring(int* xinputOpcode = nullptr) const;

private:
    friend struct X11ConnectionRegistry;

    _XDisplay* m_display = nullptr;
    std::atomic<int> m_errors{0};
    std::atomic<bool> m_broken{false};
};

} // namespace OrvoKeyboardHelper
