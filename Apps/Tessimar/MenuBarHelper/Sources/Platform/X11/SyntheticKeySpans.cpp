#include <Platform/X11/SyntheticKeySpans.h>
#include <Platform/X11/X11Connection.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace OrvoKeyboardHelper {

SyntheticKeySpans& SyntheticKeySpans::shared() {
    static SyntheticKeySpans spans;
    return spans;
}

void SyntheticKeySpans::begin(X11Connection& sender) {
    mark(sender, beginAtomName());
}

void SyntheticKeySpans::end(X11Connection& sender) {
    mark(sender, endAtomName());
}

void SyntheticKeySpans::setMarkerWindow(unsigned long window) {
    std::lock_guard guard(m_lock);
    m_markerWindow = window;
}

void SyntheticKeySpans::mark(X11Connection& sender, const char* atomName) {
    unsigned long window = 0;
    {
        std::lock_guard guard(m_lock);
        window = m_markerWindow;
    }
    if (window == 0 || !sender.isOpen())
        return;
    // A window that went with a stopped tap only costs the sender a counted error.
    Display* display = sender.display();
    const long value = 1;
    XChangeProperty(display, Window(window), XInternAtom(display, atomName, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(display);
}

} // namespace OrvoKeyboardHelper
