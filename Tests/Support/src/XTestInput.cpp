#include <TestSupport/XTestInput.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace TestSupport {

XTestInput::XTestInput(const QString& displayName) {
    const QByteArray name = displayName.toLocal8Bit();
    m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

XTestInput::~XTestInput() {
    if (m_display)
        XCloseDisplay(m_display);
}

void XTestInput::key(quint32 keysym, bool pressed) {
    if (!m_display)
        return;
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(m_display, code, pressed ? True : False, CurrentTime);
    XSync(m_display, False);
}

void XTestInput::press(quint32 keysym) {
    key(keysym, true);
}

void XTestInput::release(quint32 keysym) {
    key(keysym, false);
}

void XTestInput::tap(quint32 keysym) {
    press(keysym);
    release(keysym);
}

bool XTestInput::type(const QString& text) {
    if (!m_display)
        return false;
    for (const QChar character : text) {
        const quint32 keysym = character.unicode() == '\n' ? XK_Return : character.unicode();
        if (character.unicode() > 0xff)
            return false;
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        if (code == 0)
            return false;
        // Level 1 of the key is its shifted symbol.
        const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != keysym;
        if (shifted)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XK_Shift_L), True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XK_Shift_L), False, CurrentTime);
        XSync(m_display, False);
    }
    return true;
}

void XTestInput::movePointer(QPoint position) {
    if (!m_display)
        return;
    XTestFakeMotionEvent(m_display, -1, position.x(), position.y(), CurrentTime);
    XSync(m_display, False);
}

void XTestInput::pressButton(int button) {
    if (!m_display)
        return;
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    XSync(m_display, False);
}

void XTestInput::releaseButton(int button) {
    if (!m_display)
        return;
    XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    XSync(m_display, False);
}

void XTestInput::click(int button) {
    pressButton(button);
    releaseButton(button);
}

void XTestInput::setFocus(unsigned long window) {
    if (!m_display)
        return;
    XSetInputFocus(m_display, Window(window), RevertToPointerRoot, CurrentTime);
    XSync(m_display, False);
}

} // namespace TestSupport
