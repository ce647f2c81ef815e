#include <CommonKit/LogKit.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11ClientIds.h>
#include <Platform/X11/X11Connection.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <array>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory frontApplicationLog{QStringLiteral("FrontApplication")};

// One property of a window as raw bytes (8-bit formats) or 32-bit items; empty when absent.
QByteArray readProperty(Display* display, Window window, Atom property, Atom type, int* format = nullptr) {
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    QByteArray bytes;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &actualFormat,
                           &count, &remaining, &data) == Success &&
        data && count > 0) {
        // Xlib hands 32-bit items over as longs.
        const int itemSize = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
        bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count) * itemSize);
    }
    if (data)
        XFree(data);
    if (format)
        *format = actualFormat;
    return bytes;
}

unsigned long readWindowItem(Display* display, Window window, Atom property, Atom type) {
    int format = 0;
    const QByteArray bytes = readProperty(display, window, property, type, &format);
    if (format != 32 || bytes.size() < qsizetype(sizeof(long)))
        return 0;
    return *reinterpret_cast<const unsigned long*>(bytes.constData());
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

} // namespace

FrontApplication::FrontApplication(const QByteArray& displayName, QObject* parent,
                                   std::chrono::milliseconds settle)
    : PointerPressSource(parent)
    , m_connection(std::make_unique<X11Connection>(displayName)) {
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(settle);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] { adopt(currentFront()); });
    if (!m_connection->isOpen()) {
        CommonKit::logWarning(QStringLiteral("No X display; the front application is unknown"),
                              frontApplicationLog);
        return;
    }
    Display* display = m_connection->display();
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, PropertyChangeMask | SubstructureNotifyMask);
    Window parentWindow = 0, rootWindow = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &rootWindow, &parentWindow, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            watchTopLevel(children[i]);
        if (children)
            XFree(children);
    }
    // Presses anywhere come as raw events; the master pointer reports each press once.
    if (m_connection->supportsInputMonitoring(&m_xinputOpcode)) {
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        XISetMask(bits.data(), XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, int(bits.size()), bits.data()};
        XISelectEvents(display, root, &mask, 1);
    }
    XSync(display, False);
    const Front front = currentFront();
    m_window = front.window;
    m_bundleIdentifier = front.bundleIdentifier;
    m_localizedName = front.localizedName;
    m_processIdentifier = front.processIdentifier;
    m_notifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FrontApplication::readEvents);
}

FrontApplication::~FrontApplication() = default;

FrontApplication& FrontApplication::shared() {
    static FrontApplication* instance = [] {
        auto* front = new FrontApplication;
        qAddPostRoutine([] { delete instance; });
        return front;
    }();
    return *instance;
}

bool FrontApplication::isConnected() const {
    return m_connection->isOpen() && !m_connection->isBroken();
}

void FrontApplication::watchTopLevel(unsigned long window) {
    // Focus moving into or out of a top-level shows on the top-level itself; the root hears nothing.
    XSelectInput(m_connection->display(), Window(window), FocusChangeMask);
}

void FrontApplication::readEvents() {
    Display* display = m_connection->display();
    // A refresh reads window properties, and the replies can bring further events off the socket into
    // Xlib's queue, where the socket notifier never reports them: read until that queue is empty too.
    do {
        if (!readPendingEvents())
            return;
    } while (XQLength(display) > 0);
}

bool FrontApplication::readPendingEvents() {
    Display* display = m_connection->display();
    bool relevant = false;
    while (!m_connection->isBroken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent && event.xcookie.extension == m_xinputOpcode) {
            if (XGetEventData(display, &event.xcookie)) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                // Buttons 4 to 7 are the wheel.
                if (event.xcookie.evtype == XI_RawButtonPress && (raw->detail < 4 || raw->detail > 7)) {
                    Window rootWindow = 0, child = 0;
                    int rootX = 0, rootY = 0, x = 0, y = 0;
                    unsigned int state = 0;
                    XQueryPointer(display, DefaultRootWindow(display), &rootWindow, &child, &rootX, &rootY,
                                  &x, &y, &state);
                    const bool inFront = m_window != 0 && child != None && child == topLevel(m_window);
                    // Only the first button puts the caret where it presses; the others (a context menu, a
                    // middle-button paste) leave the window's selection as it was.
                    if (!inFront)
                        m_pressInFront = {};
                    else if (raw->detail == 1)
                        m_pressInFront = Press{m_window, raw->time};
                    Q_EMIT pointerPressed(QPoint(rootX, rootY), raw->detail);
                }
                XFreeEventData(display, &event.xcookie);
            }
            continue;
        }
        switch (event.type) {
        case CreateNotify:
            if (event.xcreatewindow.parent == DefaultRootWindow(display))
                watchTopLevel(event.xcreatewindow.window);
            break;
        case ReparentNotify:
            if (event.xreparent.parent == DefaultRootWindow(display))
                watchTopLevel(event.xreparent.window);
            break;
        case FocusIn:
        case FocusOut:
            relevant = true;
            break;
        case PropertyNotify:
            relevant = relevant || event.xproperty.atom == atom(display, "_NET_ACTIVE_WINDOW") ||
                       event.xproperty.atom == atom(display, "_NET_SUPPORTING_WM_CHECK");
            break;
        default:
            break;
        }
    }
    if (m_connection->isBroken()) {
        m_notifier->setEnabled(false);
        m_connection->close();
        CommonKit::logWarning(QStringLiteral("Lost the X display; the front application is unknown"),
                              frontApplicationLog);
        adopt({});
        return false;
    }
    if (relevant)
        scheduleRefresh();
    return true;
}

void FrontApplication::scheduleRefresh() {
    const Front front = currentFront();
    // A window in front is reported at once; nothing in front only once it lasts.
    if (front.window == 0) {
        if (m_window != 0 && !m_settleTimer.isActive())
            m_settleTimer.start();
        return;
    }
    m_settleTimer.stop();
    adopt(front);
}

void FrontApplication::adopt(const Front& front) {
    if (front.window == m_window && front.bundleIdentifier == m_bundleIdentifier &&
        front.processIdentifier == m_processIdentifier && front.localizedName == m_localizedName)
        return;
    m_window = front.window;
    m_bundleIdentifier = front.bundleIdentifier;
    m_localizedName = front.localizedName;
    m_processIdentifier = front.processIdentifier;
    Q_EMIT changed();
}

std::optional<unsigned long> FrontApplication::pointerPressedInFrontAt() const {
    if (m_window == 0 || m_pressInFront.window != m_window)
        return std::nullopt;
    return m_pressInFront.time;
}

unsigned long FrontApplication::topLevel(unsigned long window) const {
    Display* display = m_connection->display();
    const Window root = DefaultRootWindow(display);
    Window current = Window(window);
    while (true) {
        Window rootWindow = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, current, &rootWindow, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return current;
        current = parent;
    }
}

bool FrontApplication::windowManagerAnnounced() const {
    Display* display = m_connection->display();
    const Atom check = atom(display, "_NET_SUPPORTING_WM_CHECK");
    const Window child = readWindowItem(display, DefaultRootWindow(display), check, XA_WINDOW);
    // A property left behind by a window manager that has gone names a window that is gone too.
    return child != 0 && readWindowItem(display, child, check, XA_WINDOW) == child;
}

unsigned long FrontApplication::activeWindow() const {
    Display* display = m_connection->display();
    const Window root = DefaultRootWindow(display);
    if (windowManagerAnnounced())
        return readWindowItem(display, root, atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root)
        return 0;
    // The focus may sit on a child; the application's window is its top-level.
    Window window = focus;
    while (true) {
        Window rootWindow = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootWindow, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return clientWindow(window);
        window = parent;
    }
}

// The application's own window inside a top-level: the top-level itself, or, under a reparenting window
// manager, the descendant carrying WM_STATE.
unsigned long FrontApplication::clientWindow(unsigned long window) const {
    Display* display = m_connection->display();
    const Atom state = atom(display, "WM_STATE");
    if (!readProperty(display, Window(window), state, AnyPropertyType).isEmpty() || !windowManagerAnnounced())
        return window;
    Window rootWindow = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = window;
    if (XQueryTree(display, Window(window), &rootWindow, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == window; ++i) {
            if (!readProperty(display, children[i], state, AnyPropertyType).isEmpty())
                found = children[i];
        }
        if (children)
            XFree(children);
    }
    return found;
}

FrontApplication::Front FrontApplication::currentFront() const {
    if (!isConnected())
        return {};
    Display* display = m_connection->display();
    Front front;
    front.window = activeWindow();
    if (front.window == 0)
        return front;
    const Window window = Window(front.window);
    const Atom utf8 = atom(display, "UTF8_STRING");
    // The display names the process behind the window's connection as this machine counts it; the
    // window's own _NET_WM_PID is the count inside the program's pid namespace (a Flatpak or Snap
    // sandbox), and some windows carry none.
    const std::optional<qint64> client =
        X11ClientIds::offered(display) ? X11ClientIds::process(display, window) : std::nullopt;
    front.processIdentifier =
        client ? *client : qint64(readWindowItem(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL));
    const QByteArray windowClass = readProperty(display, window, XA_WM_CLASS, XA_STRING);
    // WM_CLASS holds the instance name and the class name, each ending in a zero byte.
    const QList<QByteArray> classParts = windowClass.split('\0');
    front.localizedName = classParts.size() > 1 ? QString::fromLocal8Bit(classParts.at(1)) : QString();
    QString identity =
        QString::fromUtf8(readProperty(display, window, atom(display, "_GTK_APPLICATION_ID"), utf8));
    if (identity.isEmpty())
        identity =
            QString::fromUtf8(readProperty(display, window, atom(display, "_KDE_NET_WM_DESKTOP_FILE"), utf8));
    if (identity.endsWith(QLatin1String(".desktop")))
        identity.chop(8);
    // A GTK 4 program that set no program name leaves its window's class empty: its program names it.
    if (front.localizedName.isEmpty() && front.processIdentifier > 0)
        front.localizedName =
            QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(front.processIdentifier)))
                .fileName();
    front.bundleIdentifier = identity.isEmpty() ? front.localizedName : identity;
    return front;
}

} // namespace OrvoKeyboardHelper
