#include <QSet>

#include <Services/X11ClipboardReader.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <cmath>
#include <poll.h>
#include <time.h>

namespace OrvoKeyboardHelper {
namespace {

// Targets that describe the selection or act on it instead of holding its contents.
const QSet<QByteArray> metaTargets{"TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
                                   "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"};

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

    // The property's whole contents, following the INCR protocol for large transfers.
    std::optional<QByteArray> takeProperty(qsizetype budget) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type,
                               &format, &count, &remaining, &data) != Success)
            return std::nullopt;
        const Atom incr = XInternAtom(display, "INCR", False);
        const int unit = format == 32 ? int(sizeof(long)) : format / 8;
        QByteArray bytes =
            data ? QByteArray(reinterpret_cast<const char*>(data), qsizetype(count) * unit) : QByteArray();
        if (data)
            XFree(data);
        if (type == None)
            return std::nullopt;
        if (type != incr)
            return bytes;
        bytes.clear();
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
            const int chunkUnit = format == 32 ? int(sizeof(long)) : std::max(format / 8, 1);
            const qsizetype size = qsizetype(count) * chunkUnit;
            if (size > 0 && bytes.size() + size <= budget)
                bytes.append(reinterpret_cast<const char*>(data), size);
            if (data)
                XFree(data);
            if (size == 0)
                return bytes;
            if (bytes.size() + size > budget)
                return std::nullopt;
        }
    }

    std::optional<QByteArray> convert(Atom target, qsizetype budget) {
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
    } else if (const std::optional<QByteArray> stamp =
                   session.convert(XInternAtom(display, "TIMESTAMP", False), 64);
               stamp && stamp->size() >= qsizetype(sizeof(long))) {
        count = changeCount(owner, *reinterpret_cast<const unsigned long*>(stamp->constData()));
    }
    XDestroyWindow(display, session.window);
    return count;
}

std::optional<PasteboardSnapshot> X11ClipboardReader::read(const QString& selectionName, double deadline) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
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
    std::optional<PasteboardSnapshot> result;
    const auto finish = [&] {
        XDestroyWindow(display, session.window);
        XCloseDisplay(display);
        return result;
    };

    const std::optional<qint64> count = changeCount(display, selectionName, deadline);
    if (!count)
        return finish();
    PasteboardSnapshot snapshot;
    snapshot.changeCount = *count;
    if (*count == 0) {
        result = snapshot;
        return finish();
    }
    const std::optional<QByteArray> targetList =
        session.convert(XInternAtom(display, "TARGETS", False), 1 << 20);
    if (!targetList)
        return finish();
    const auto* atoms = reinterpret_cast<const unsigned long*>(targetList->constData());
    QList<Atom> targets;
    for (qsizetype index = 0; index < targetList->size() / qsizetype(sizeof(long)); ++index) {
        char* name = XGetAtomName(display, Atom(atoms[index]));
        if (!name)
            continue;
        if (!metaTargets.contains(QByteArray(name)) && !targets.contains(Atom(atoms[index])))
            targets.append(Atom(atoms[index]));
        XFree(name);
    }
    if (targets.size() > PasteboardSnapshot::maxTypesPerItem)
        return finish();
    QList<PasteboardSnapshot::Representation> representations;
    qsizetype total = 0;
    for (const Atom target : targets) {
        if (uptime() >= deadline || session.ownerChanged)
            return finish();
        const std::optional<QByteArray> data =
            session.convert(target, PasteboardSnapshot::maxDataBytes - total);
        if (!data || uptime() >= deadline)
            return finish();
        if (total + data->size() > PasteboardSnapshot::maxDataBytes)
            return finish();
        total += data->size();
        char* name = XGetAtomName(display, target);
        representations.append({QString::fromLatin1(name), *data});
        XFree(name);
    }
    XSync(display, False);
    XEvent event;
    while (XPending(display) > 0) {
        XNextEvent(display, &event);
        if (session.fixesEvent >= 0 && event.type == session.fixesEvent + XFixesSelectionNotify)
            session.ownerChanged = true;
    }
    if (session.ownerChanged || uptime() >= deadline)
        return finish();
    if (!representations.isEmpty())
        snapshot.items.append(representations);
    result = snapshot;
    return finish();
}

} // namespace OrvoKeyboardHelper
