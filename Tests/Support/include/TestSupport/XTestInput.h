#pragma once

#include <QPoint>
#include <QString>

struct _XDisplay;

namespace TestSupport {

// The user's hands in an X11 test: keys and pointer through XTest on a connection of the test's own (to
// the process's DISPLAY unless named). Every call reaches the server before it returns. Usable from any
// one thread at a time.
class XTestInput {
public:
    explicit XTestInput(const QString& displayName = {});
    XTestInput(const XTestInput&) = delete;
    XTestInput& operator=(const XTestInput&) = delete;
    ~XTestInput();

    bool isConnected() const { return m_display != nullptr; }

    // X keysyms (X11/keysymdef.h): XK_Control_R is 0xffe4, XK_space 0x20, XK_Escape 0xff1b.
    void press(quint32 keysym);
    void release(quint32 keysym);
    void tap(quint32 keysym);
    // Types Latin-1 text on the current keyboard map, with Shift where a character needs it; false when a
    // character has no key.
    bool type(const QString& text);

    void movePointer(QPoint position);
    void pressButton(int button);
    void releaseButton(int button);
    void click(int button);

    // Gives the input focus to a window, the way a window manager would.
    void setFocus(unsigned long window);

private:
    void key(quint32 keysym, bool pressed);

    _XDisplay* m_display = nullptr;
};

} // namespace TestSupport
