#include <Platform/X11/X11Connection.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <mutex>
#include <vector>

namespace OrvoKeyboardHelper {

// The open connections of ours; Xlib's error handler is process-wide, so errors of other connections (a
// toolkit's) go on to the handler that was there before.
struct X11ConnectionRegistry {
    std::mutex lock;
    std::vector<X11Connection*> connections;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIO = nullptr;
    bool installed = false;

    static X11ConnectionRegistry& shared() {
        static X11ConnectionRegistry registry;
        return registry;
    }

    static int handleError(Display* display, XErrorEvent* error) {
        X11ConnectionRegistry& registry = shared();
        XErrorHandler previous = nullptr;
        {
            std::lock_guard guard(registry.lock);
            for (X11Connection* connection : registry.connections) {
                if (connection->m_display == display) {
                    ++connection->m_errors;
                    return 0;
                }
            }
            previous = registry.previous;
        }
        return previous ? previous(display, error) : 0;
    }

    // Xlib's own handler of a broken connection prints and ends the process; ours only gives way to the
    // connection's exit handler, which marks it broken.
    static int handleIOError(Display* display) {
        X11ConnectionRegistry& registry = shared();
        XIOErrorHandler previous = nullptr;
        {
            std::lock_guard guard(registry.lock);
            for (X11Connection* connection : registry.connections) {
                if (connection->m_display == display)
                    return 0;
            }
            previous = registry.previousIO;
        }
        return previous ? previous(display) : 0;
    }

    static void handleBrokenConnection(Display*, void* connection) {
        static_cast<X11Connection*>(connection)->m_broken = true;
    }

    void add(X11Connection* connection) {
        std::lock_guard guard(lock);
        if (!installed) {
            installed = true;
            previous = XSetErrorHandler(&X11ConnectionRegistry::handleError);
            previousIO = XSetIOErrorHandler(&X11ConnectionRegistry::handleIOError);
        }
        connections.push_back(connection);
    }

    void remove(X11Connection* connection) {
        std::lock_guard guard(lock);
        std::erase(connections, connection);
    }
};

X11Connection::X11Connection(const QByteArray& displayName) {
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display)
        return;
    X11ConnectionRegistry::shared().add(this);
    XSetIOErrorExitHandler(m_display, &X11ConnectionRegistry::handleBrokenConnection, this);
}

X11Connection::~X11Connection() {
    close();
}

void X11Connection::close() {
    if (!m_display)
        return;
    // Still known while it closes: a broken connection may report its state once more.
    XCloseDisplay(m_display);
    X11ConnectionRegistry::shared().remove(this);
    m_display = nullptr;
}

int X11Connection::fileDescriptor() const {
    return m_display ? ConnectionNumber(m_display) : -1;
}

bool X11Connection::supportsInputMonitoring(int* xinputOpcode) const {
    if (!m_display || isBroken())
        return false;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &opcode, &event, &error))
        return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(m_display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return false;
    int xtestEvent = 0, xtestError = 0, xtestMajor = 0, xtestMinor = 0;
    if (!XTestQueryExtension(m_display, &xtestEvent, &xtestError, &xtestMajor, &xtestMinor))
        return false;
    if (xinputOpcode)
        *xinputOpcode = opcode;
    return true;
}

} // namespace OrvoKeyboardHelper
