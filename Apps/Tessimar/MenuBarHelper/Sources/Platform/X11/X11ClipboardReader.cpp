#include <QSet>

#include <Platform/X11/X11ClipboardReader.h>
#include <Platform/X11/X11Connection.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <cmath>
#include <poll.h>
#include <time.h>

namespace OrvoKeyboardHelper {
namespace {

// Targets that describe the selection or act on it instead of holding its contents.
const QSet<QByteArray> metaTargets{"TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
                                   "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"};

// Xlib hands 32-bit items over as longs.
int unitOf(int format) {
    return format == 32 ? int(sizeof(long)) : std::max(format / 8, 1);
}

struct Session {
    Display* display = nullptr;
    Window window = 0;
    Atom selection = 0;
    Atom property = 0;
    int fixesEvent = -1;
    bool ownerChanged = false;
    double deadline = 0;

    bool waitForEvent(XEvent* event, int type) {
        for (;;) {
            while (XPending(display) > 0) {
                XNextEvent(display, event);
                if (fixesEvent >= 0 && event->type == fixesEvent + XFixesSelectionNotify)
                    ownerChanged = true;
                else if (event->type == type)
                    return true;
            }
            const double left = deadline - X11ClipboardReader::uptime();
            if (left <= 0 || ownerChanged)
                return false;
            pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::ceil(left * 1000)));
        }
    }

    // The property's whole contents with its type and format, following the INCR protocol for large
    // transfers.
    struct Value {
        QByteArray bytes;
        Atom type = None;
        int format = 8;
    };

    std::optional<Value> takeProperty(qsizetype budget) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type,
                               &format, &count, &remaining, &data) != Success)
            return std::nullopt;
        const Atom incr = XInternAtom(display, "INCR", False);
        Value value{data ? QByteArray(reinterpret_cast<const char*>(data), qsizetype(count) * unitOf(format))
                         : QByteArray(),
                    type, format == 0 ? 8 : format};
        if (data)
            XFree(data);
        if (type == None)
            return std::nullopt;
        if (type != incr)
            return value;
        value.bytes.clear();
        for (;;) {
            XEvent event;
            do {
                if (!waitForEvent(&event, PropertyNotify))
                    return std::nullopt;
            } while (event.xproperty.atom != property || event.xproperty.state != PropertyNewValue);
            data = nullptr;
            if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type,
                                   &format, &count, &remaining, &data) != Success)
                return std::nullopt;
            const qsizetype size = qsizetype(count) * unitOf(format);
            if (size > 0 && value.bytes.size() + size <= budget)
                value.bytes.append(reinterpret_cast<const char*>(data), size);
            if (data)
                XFree(data);
            if (size == 0)
                return value;
            if (value.bytes.size() + size > budget)
                return std::nullopt;
            value.type = type;
            value.format = format;
        }
    }

    std::optional<Value> convert(Atom target, qsizetype budget) {
        XConvertSelection(display, selection, target, property, window, CurrentTime);
        XFlush(display);
        XEvent event;
        do {
            if (!waitForEvent(&event, SelectionNotify))
                return std::nullopt;
        } while (event.xselection.selection != selection || event.xselection.target != target);
        if (event.xselection.property == None)
            return std::nullopt;
        return takeProperty(budget);
    }
};

QByteArray atomName(Display* display, Atom atom) {
    if (atom == None)
        return QByteArray();
    char* name = XGetAtomName(display, atom);
    const QByteArray result(name);
    if (name)
        XFree(name);
    return result;
}

Window makeWindow(Display* display) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    return XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, CWEventMask, &attributes);
}

} // namespace

double X11ClipboardReader::uptime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

qint64 X11ClipboardReader::changeCount(unsigned long owner, unsigned long timestamp) {
    if (owner == None)
        return 0;
    return qint64((quint64(owner & 0xffffffffu) << 32) | quint64(timestamp & 0xffffffffu));
}

std::optional<qint64> X11ClipboardReader::changeCount(Display* display, const QString& selectionName,
                                                      double deadline) {
    Session session{display, makeWindow(display),
                    XInternAtom(display, selectionName.toLatin1().constData(), False),
                    XInternAtom(display, "_ORVO_CLIPBOARD_TIME", False)};
    session.deadline = deadline;
    const Window owner = XGetSelectionOwner(display, session.selection);
    std::optional<qint64> count;
    if (owner == None) {
        count = 0;
    } else if (const std::optional<Session::Value> stamp =
                   session.convert(XInternAtom(display, "TIMESTAMP", False), 64);
               stamp && stamp->bytes.size() >= qsizetype(sizeof(long))) {
        count = changeCount(owner, *reinterpret_cast<const unsigned long*>(stamp->bytes.constData()));
    }
    XDestroyWindow(display, session.window);
    return count;
}

std::optional<PasteboardSnapshot> X11ClipboardReader::read(const QString& selectionName, double deadline) {
    // Ours, so that an X error (an owner whose window vanished) is counted instead of ending the process.
    X11Connection connection{QByteArray()};
    if (!connection.isOpen())
        return std::nullopt;
    Display* display = connection.display();
    Session session{display, makeWindow(display),
                    XInternAtom(display, selectionName.toLatin1().constData(), False),
                    XInternAtom(display, "_ORVO_CLIPBOARD_DATA", False)};
    session.deadline = deadline;
    int fixesError = 0;
    if (XFixesQueryExtension(display, &session.fixesEvent, &fixesError)) {
        XFixesSelectSelectionInput(display, session.window, session.selection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        session.fixesEvent = -1;
    }

    const std::optional<qint64> count = changeCount(display, selectionName, deadline);
    if (!count || connection.isBroken())
        return std::nullopt;
    PasteboardSnapshot snapshot;
    snapshot.changeCount = *count;
    if (*count == 0)
        return snapshot;
    const std::optional<Session::Value> targetList =
        session.convert(XInternAtom(display, "TARGETS", False), 1 << 20);
    if (!targetList)
        return std::nullopt;
    const auto* atoms = reinterpret_cast<const unsigned long*>(targetList->bytes.constData());
    QList<Atom> targets;
    for (qsizetype index = 0; index < targetList->bytes.size() / qsizetype(sizeof(long)); ++index) {
        const QByteArray name = atomName(display, Atom(atoms[index]));
        if (!name.isEmpty() && !metaTargets.contains(name) && !targets.contains(Atom(atoms[index])))
            targets.append(Atom(atoms[index]));
    }
    if (targets.size() > PasteboardSnapshot::maxTypesPerItem)
        return std::nullopt;
    QList<PasteboardSnapshot::Representation> representations;
    qsizetype total = 0;
    for (const Atom target : targets) {
        if (uptime() >= deadline || session.ownerChanged || connection.isBroken())
            return std::nullopt;
        const std::optional<Session::Value> value =
            session.convert(target, PasteboardSnapshot::maxDataBytes - total);
        if (!value || uptime() >= deadline)
            return std::nullopt;
        if (total + value->bytes.size() > PasteboardSnapshot::maxDataBytes)
            return std::nullopt;
        total += value->bytes.size();
        representations.append({QString::fromLatin1(atomName(display, target)), value->bytes,
                                QString::fromLatin1(atomName(display, value->type)), value->format});
    }
    XSync(display, False);
    XEvent event;
    while (XPending(display) > 0) {
        XNextEvent(display, &event);
        if (session.fixesEvent >= 0 && event.type == session.fixesEvent + XFixesSelectionNotify)
            session.ownerChanged = true;
    }
    if (session.ownerChanged || uptime() >= deadline || connection.isBroken())
        return std::nullopt;
    if (!representations.isEmpty())
        snapshot.items.append(representations);
    return snapshot;
}

} // namespace OrvoKeyboardHelper
