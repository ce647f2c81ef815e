#include <CommonKit/LogKit.h>

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <Platform/X11/X11ClipboardOwner.h>
#include <Platform/X11/X11Connection.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <poll.h>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory clipboardOwnerLog{QStringLiteral("ClipboardOwner")};

// Xlib hands 32-bit items over as longs, and takes them back the same way.
int unitOf(int format) {
    return format == 32 ? int(sizeof(long)) : std::max(format / 8, 1);
}

} // namespace

std::chrono::milliseconds X11ClipboardOwner::steadyTime() {
    return std::chrono::milliseconds(QDeadlineTimer::current().deadline());
}

X11ClipboardOwner::X11ClipboardOwner(const QByteArray& selectionName, const QByteArray& displayName,
                                     QObject* parent, Clock clock)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_connection(std::make_unique<X11Connection>(displayName)) {
    m_stallTimer.setInterval(std::chrono::milliseconds(500));
    connect(&m_stallTimer, &QTimer::timeout, this, &X11ClipboardOwner::dropStalledTransfers);
    if (!m_connection->isOpen())
        return;
    Display* display = m_connection->display();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                             InputOnly, CopyFromParent, CWEventMask, &attributes);
    m_selection = atom(selectionName.constData());
    // One request must hold a chunk with room for the request's own header.
    m_chunkBytes = std::min<qsizetype>(qsizetype(XMaxRequestSize(display)) * 4 - 256, 256 * 1024);
    m_chunkBytes -= m_chunkBytes % qsizetype(sizeof(long));
    m_notifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11ClipboardOwner::readEvents);
}

X11ClipboardOwner::~X11ClipboardOwner() {
    if (!m_transfers.isEmpty())
        giveUpAll(QStringLiteral("the owner ended"));
}

unsigned long X11ClipboardOwner::atom(const char* name) const {
    return XInternAtom(m_connection->display(), name, False);
}

// The time the server stamps on a change of our own window's property: the ownership must carry a real
// time, which also makes it a new change count for the clipboard watcher.
unsigned long X11ClipboardOwner::serverTime() {
    Display* display = m_connection->display();
    XChangeProperty(display, m_window, atom("_ORVO_OWNER_TIME"), XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XIfEvent(
        display, &event,
        [](Display*, XEvent* candidate, XPointer window) {
            return Bool(candidate->type == PropertyNotify &&
                        candidate->xproperty.window == *reinterpret_cast<Window*>(window));
        },
        reinterpret_cast<XPointer>(&m_window));
    return event.xproperty.time;
}

QList<PasteboardSnapshot::Representation> X11ClipboardOwner::secretText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const QByteArray latin1 = text.toLatin1();
    const QString utf8Type = QStringLiteral("UTF8_STRING");
    const QString charsetType = QStringLiteral("text/plain;charset=utf-8");
    const QString plainType = QStringLiteral("text/plain");
    const QString stringType = QStringLiteral("STRING");
    const QString hintType = QStringLiteral("x-kde-passwordManagerHint");
    return {{utf8Type, utf8, utf8Type, 8},
            {charsetType, utf8, charsetType, 8},
            {plainType, utf8, plainType, 8},
            {stringType, latin1, stringType, 8},
            {QStringLiteral("TEXT"), latin1, stringType, 8},
            {hintType, QByteArrayLiteral("secret"), hintType, 8}};
}

bool X11ClipboardOwner::own(const QList<PasteboardSnapshot::Representation>& contents) {
    if (!m_connection->isOpen() || m_connection->isBroken())
        return false;
    Display* display = m_connection->display();
    m_time = serverTime();
    m_contents = contents;
    m_withheld = false;
    XSetSelectionOwner(display, m_selection, m_window, m_time);
    m_owned = XGetSelectionOwner(display, m_selection) == m_window;
    if (!m_owned)
        m_contents.clear();
    // Events the wait for the time left queued would not wake the notifier.
    if (XEventsQueued(display, QueuedAlready) > 0)
        readEvents();
    return m_owned;
}

bool X11ClipboardOwner::owns() {
    if (m_owned && m_connection->isOpen() && !m_connection->isBroken()) {
        // The notice that another client took it may be on its way: a round trip brings it in.
        XSync(m_connection->display(), False);
        readEvents();
    }
    return m_owned;
}

void X11ClipboardOwner::clear() {
    if (!m_connection->isOpen() || m_connection->isBroken())
        return;
    Display* display = m_connection->display();
    XSetSelectionOwner(display, m_selection, None, serverTime());
    XSync(display, False);
    m_owned = false;
    m_withheld = false;
    m_contents.clear();
    if (XEventsQueued(display, QueuedAlready) > 0)
        readEvents();
}

void X11ClipboardOwner::release() {
    if (!owns())
        return;
    // With our own ownership time: a client that took the selection meanwhile keeps it.
    XSetSelectionOwner(m_connection->display(), m_selection, None, m_time);
    XSync(m_connection->display(), False);
    m_owned = false;
    m_withheld = false;
    m_contents.clear();
}

std::optional<QByteArray> X11ClipboardOwner::data(const QString& target) const {
    for (const PasteboardSnapshot::Representation& representation : m_contents) {
        if (representation.type == target)
            return representation.data;
    }
    return std::nullopt;
}

void X11ClipboardOwner::readEvents() {
    if (!m_connection->isOpen())
        return;
    if (m_connection->isBroken()) {
        giveUpAll(QStringLiteral("the display connection broke"));
        return;
    }
    Display* display = m_connection->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
    }
    // No flush here: XPending sent what the last event's answer asked for, and a flush also reads what
    // came in meanwhile into the queue, where it wakes no notifier (a requestor's next chunk request
    // would wait there until the transfer was given up).
}

void X11ClipboardOwner::handle(const XEvent& event) {
    switch (event.type) {
    case SelectionRequest:
        answer(&event.xselectionrequest);
        break;
    case SelectionClear:
        // A clear left over from an ownership we took back since says nothing.
        if (m_owned && event.xselectionclear.selection == m_selection &&
            XGetSelectionOwner(m_connection->display(), m_selection) != m_window) {
            m_owned = false;
            m_contents.clear();
            Q_EMIT lost();
        }
        break;
    case PropertyNotify:
        if (event.xproperty.state == PropertyDelete)
            continueTransfer(event.xproperty.window, event.xproperty.atom);
        break;
    default:
        break;
    }
}

X11ClipboardOwner::HandOver X11ClipboardOwner::handOverToClipboardManager(std::chrono::milliseconds bound) {
    if (!m_connection->isOpen() || m_connection->isBroken() || !owns())
        return HandOver::notOwned;
    Display* display = m_connection->display();
    const Atom manager = atom("CLIPBOARD_MANAGER");
    if (XGetSelectionOwner(display, manager) == None)
        return HandOver::noManager;
    // The targets to keep: every one we hold.
    QList<unsigned long> targets;
    for (const PasteboardSnapshot::Representation& representation : std::as_const(m_contents))
        targets.append(atom(representation.type.toLatin1().constData()));
    const Atom property = atom("_ORVO_SAVE_TARGETS");
    XChangeProperty(display, m_window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.constData()), int(targets.size()));
    XConvertSelection(display, manager, atom("SAVE_TARGETS"), property, m_window, serverTime());
    // The manager reads our targets before it answers: the loop answers it as the event loop would.
    const QDeadlineTimer deadline(bound);
    std::optional<bool> saved;
    while (!saved && !m_connection->isBroken()) {
        while (!saved && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == m_window &&
                event.xselection.selection == manager)
                saved = event.xselection.property != None;
            else
                handle(event);
        }
        if (saved || deadline.hasExpired())
            break;
        pollfd descriptor{m_connection->fileDescriptor(), POLLIN, 0};
        ::poll(&descriptor, 1, int(std::max<qint64>(deadline.remainingTime(), 1)));
    }
    if (!m_transfers.isEmpty() && !saved)
        giveUpAll(QStringLiteral("the clipboard manager took too long"));
    XDeleteProperty(display, m_window, property);
    XFlush(display);
    if (!saved)
        return HandOver::timedOut;
    return *saved ? HandOver::saved : HandOver::refused;
}

void X11ClipboardOwner::answer(const void* rawRequest) {
    const auto& request = *static_cast<const XSelectionRequestEvent*>(rawRequest);
    Display* display = m_connection->display();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Clients from before the conventions name no property: the target is the property then.
    const Atom property = request.property == None ? request.target : request.property;
    if (m_owned && !m_withheld && request.selection == m_selection) {
        if (request.target == atom("MULTIPLE")) {
            // Pairs of target and property; each one that cannot be served is answered with None.
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* pairs = nullptr;
            if (request.property != None &&
                XGetWindowProperty(display, request.requestor, property, 0, long(2 * multiplePairsLimit),
                                   False, AnyPropertyType, &type, &format, &count, &remaining,
                                   &pairs) == Success &&
                pairs && format == 32 && remaining == 0) {
                auto* items = reinterpret_cast<unsigned long*>(pairs);
                for (unsigned long index = 0; index + 1 < count; index += 2) {
                    if (!sendTarget(request.requestor, items[index + 1], items[index]))
                        items[index + 1] = None;
                }
                XChangeProperty(display, request.requestor, property, type, 32, PropModeReplace, pairs,
                                int(count));
                reply.property = property;
            }
            if (pairs)
                XFree(pairs);
        } else if (sendTarget(request.requestor, property, request.target)) {
            reply.property = property;
        }
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    if (reply.property != None && request.target != atom("TARGETS") && request.target != atom("TIMESTAMP"))
        Q_EMIT delivered(request.requestor);
}

bool X11ClipboardOwner::sendTarget(unsigned long requestor, unsigned long property, unsigned long target) {
    Display* display = m_connection->display();
    if (property == None)
        return false;
    if (target == atom("TARGETS")) {
        QList<unsigned long> targets{atom("TARGETS"), atom("TIMESTAMP"), atom("MULTIPLE")};
        for (const PasteboardSnapshot::Representation& representation : std::as_const(m_contents))
            targets.append(atom(representation.type.toLatin1().constData()));
        XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.constData()), int(targets.size()));
        return true;
    }
    if (target == atom("TIMESTAMP")) {
        const unsigned long time = m_time;
        XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    const auto found = std::find_if(m_contents.cbegin(), m_contents.cend(), [&](const auto& representation) {
        return atom(representation.type.toLatin1().constData()) == target;
    });
    if (found == m_contents.cend())
        return false;
    const Atom type = found->dataType.isEmpty() ? target : atom(found->dataType.toLatin1().constData());
    const int unit = unitOf(found->format);
    if (found->data.size() <= m_chunkBytes) {
        XChangeProperty(display, requestor, property, type, found->format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(found->data.constData()),
                        int(found->data.size() / unit));
        return true;
    }
    // Too large for one request: the requestor takes it in chunks, each asked for by deleting the last.
    XSelectInput(display, requestor, PropertyChangeMask);
    const long size = long(found->data.size());
    XChangeProperty(display, requestor, property, atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    m_transfers.append({requestor, property, type, found->format, found->data, 0, m_clock()});
    m_stallTimer.start();
    CommonKit::logDebug(QStringLiteral("Clipboard transfer started: %1 bytes in chunks of %2")
                            .arg(found->data.size())
                            .arg(m_chunkBytes),
                        clipboardOwnerLog);
    return true;
}

void X11ClipboardOwner::continueTransfer(unsigned long window, unsigned long property) {
    const auto found = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& transfer) {
        return transfer.requestor == window && transfer.property == property;
    });
    if (found == m_transfers.end())
        return;
    Display* display = m_connection->display();
    Transfer& transfer = *found;
    const qsizetype size = std::min(m_chunkBytes, transfer.bytes.size() - transfer.offset);
    const int unit = unitOf(transfer.format);
    XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, transfer.format,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer.bytes.constData() + transfer.offset),
                    int(size / unit));
    transfer.offset += size;
    transfer.lastActivity = m_clock();
    // The empty chunk written last ends the transfer.
    if (size == 0) {
        CommonKit::logDebug(QStringLiteral("Clipboard transfer done: %1 bytes").arg(transfer.bytes.size()),
                            clipboardOwnerLog);
        const unsigned long requestor = transfer.requestor;
        m_transfers.erase(found);
        if (std::none_of(m_transfers.cbegin(), m_transfers.cend(),
                         [requestor](const Transfer& other) { return other.requestor == requestor; }))
            XSelectInput(display, requestor, NoEventMask);
        if (m_transfers.isEmpty())
            m_stallTimer.stop();
    }
}

void X11ClipboardOwner::dropStalledTransfers() {
    if (!m_connection->isOpen())
        return;
    if (m_connection->isBroken()) {
        giveUpAll(QStringLiteral("the display connection broke"));
        return;
    }
    const std::chrono::milliseconds now = m_clock();
    m_transfers.removeIf([this, now](const Transfer& transfer) {
        const std::chrono::milliseconds idle = now - transfer.lastActivity;
        if (idle < transferTimeout)
            return false;
        CommonKit::logWarning(QStringLiteral("Clipboard transfer given up after %1 ms without a chunk taken: "
                                             "%2 of %3 bytes written, %4")
                                  .arg(idle.count())
                                  .arg(transfer.offset)
                                  .arg(transfer.bytes.size())
                                  .arg(whereStalled(transfer)),
                              clipboardOwnerLog);
        XSelectInput(m_connection->display(), transfer.requestor, NoEventMask);
        return true;
    });
    if (m_transfers.isEmpty())
        m_stallTimer.stop();
    // Sends the deselections and takes in what the round trip above read into the queue.
    readEvents();
}

// What the requestor's side shows of a stalled transfer: whether it still holds the chunk written last.
QString X11ClipboardOwner::whereStalled(const Transfer& transfer) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(m_connection->display(), transfer.requestor, transfer.property, 0, 0, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data);
    if (data)
        XFree(data);
    if (status != Success)
        return QStringLiteral("the requestor's window is gone");
    if (type != None)
        return QStringLiteral("the requestor left the last chunk unread");
    return QStringLiteral("the requestor took the last chunk, but its notice did not come");
}

void X11ClipboardOwner::giveUpAll(const QString& reason) {
    for (const Transfer& transfer : std::as_const(m_transfers))
        CommonKit::logWarning(QStringLiteral("Clipboard transfer given up, %1: %2 of %3 bytes written")
                                  .arg(reason)
                                  .arg(transfer.offset)
                                  .arg(transfer.bytes.size()),
                              clipboardOwnerLog);
    m_transfers.clear();
    m_stallTimer.stop();
}

} // namespace OrvoKeyboardHelper
