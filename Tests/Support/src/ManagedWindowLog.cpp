#include <TestSupport/ManagedWindowLog.h>

#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace TestSupport {

namespace {

const QString mappedPrefix = QStringLiteral("mapped ");
const QString unmappedPrefix = QStringLiteral("unmapped ");

} // namespace

ManagedWindowLog::ManagedWindowLog(const QString& displayName, QObject* parent)
    : QObject(parent) {
    const QByteArray name = displayName.toLocal8Bit();
    m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (!m_display)
        return;
    m_clientList = XInternAtom(m_display, "_NET_CLIENT_LIST", False);
    XSelectInput(m_display, DefaultRootWindow(m_display), PropertyChangeMask);
    XSync(m_display, False);
    refresh();
    m_entries.clear();
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ManagedWindowLog::readEvents);
}

ManagedWindowLog::~ManagedWindowLog() {
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

QStringList ManagedWindowLog::entries(const QString& title) const {
    QStringList found;
    for (const QString& entry : m_entries)
        if (entry == mappedPrefix + title || entry == unmappedPrefix + title)
            found.append(entry);
    return found;
}

bool ManagedWindowLog::isShown(const QString& title) const {
    for (const QString& shown : m_windows)
        if (shown == title)
            return true;
    return false;
}

bool ManagedWindowLog::close(const QString& title) {
    // The time of the request, and a pager's request (source indication 2).
    return request(title, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

bool ManagedWindowLog::activate(const QString& title) {
    // A pager's request (source indication 2), and its time.
    return request(title, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

bool ManagedWindowLog::minimize(const QString& title) {
    // ICCCM's request to iconify (IconicState 3).
    return request(title, "WM_CHANGE_STATE", IconicState, 0);
}

bool ManagedWindowLog::isMinimized(const QString& title) const {
    const unsigned long window = m_windows.key(title);
    if (!m_display || !window)
        return false;
    const Atom hidden = XInternAtom(m_display, "_NET_WM_STATE_HIDDEN", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    bool minimized = false;
    if (XGetWindowProperty(m_display, Window(window), XInternAtom(m_display, "_NET_WM_STATE", False), 0, 64,
                           False, XA_ATOM, &type, &format, &count, &remaining, &data) == Success &&
        data && format == 32) {
        const auto* states = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            minimized = minimized || states[i] == hidden;
    }
    if (data)
        XFree(data);
    return minimized;
}

bool ManagedWindowLog::request(const QString& title, const char* message, long first, long second) {
    const unsigned long window = m_windows.key(title);
    if (!m_display || !window)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(m_display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    const bool sent = XSendEvent(m_display, DefaultRootWindow(m_display), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    XFlush(m_display);
    return sent;
}

void ManagedWindowLog::readEvents() {
    // The property reads of a refresh can take further events off the socket into Xlib's queue, where
    // the socket notifier never reports them: read until that queue is empty too.
    do {
        bool listChanged = false;
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == m_clientList)
                listChanged = true;
        }
        if (listChanged)
            refresh();
    } while (XQLength(m_display) > 0);
}

void ManagedWindowLog::refresh() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QHash<unsigned long, QString> now;
    if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), m_clientList, 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data) == Success &&
        data && format == 32) {
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            now.insert(windows[i],
                       m_windows.contains(windows[i]) ? m_windows.value(windows[i]) : titleOf(windows[i]));
    }
    if (data)
        XFree(data);
    for (auto window = m_windows.cbegin(); window != m_windows.cend(); ++window)
        if (!now.contains(window.key()))
            m_entries.append(unmappedPrefix + window.value());
    for (auto window = now.cbegin(); window != now.cend(); ++window)
        if (!m_windows.contains(window.key()))
            m_entries.append(mappedPrefix + window.value());
    m_windows = now;
}

QString ManagedWindowLog::titleOf(unsigned long window) const {
    const Atom name = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QString title;
    if (XGetWindowProperty(m_display, Window(window), name, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) == Success &&
        data && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(count));
    if (data)
        XFree(data);
    if (title.isEmpty()) {
        char* plain = nullptr;
        if (XFetchName(m_display, Window(window), &plain) && plain) {
            title = QString::fromLocal8Bit(plain);
            XFree(plain);
        }
    }
    return title;
}

} // namespace TestSupport
