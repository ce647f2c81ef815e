#include <CommonKit/LogKit.h>

#include <QScopeGuard>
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

const CommonKit::LogCategory clipboardReaderLog{QStringLiteral("ClipboardReader")};

// Targets that describe the selection or act on it instead of holding its contents.
const QSet<QByteArray> metaTargets{"TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
                                   "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"};

// A transfer that a read finishes is given up once the owner is silent this long, or this long after the
// read's deadline.
constexpr double transferSilence = 1.0;
constexpr double transferOverrun = 30.0;

// A property is read in pieces of this many 32-bit units at most: a server answers no single read of
// 128 MiB (Xvfb refuses one as an implementation error).
constexpr long propertyPieceUnits = 4 * 1024 * 1024;

// Xlib hands 32-bit items over as longs.
int unitOf(int format) {
    return format == 32 ? int(sizeof(long)) : std::max(format / 8, 1);
}

struct Session {
    Display* display = nullptr;
    Window window = 0;
    Atom selection = 0;
    Atom property = 0;
    double deadline = 0;
    // Null on a connection that another part of the program watches, whose notices it must keep.
    const X11Connection* connection = nullptr;
    int fixesEvent = -1;
    std::optional<X11ClipboardReader::Failure> failure;
    // Where a read stands, for the log of one that gives up: the target asked for and the bytes of it taken.
    Atom target = None;
    qsizetype taken = 0;
    // When the owner last sent a chunk of an INCR transfer under way; 0 outside one.
    double lastChunk = 0;
    // Whether a transfer under way is taken to its end past the deadline and past the limit.
    bool finishesTransfers = false;

    bool fail(X11ClipboardReader::Failure reason) {
        if (!failure)
            failure = reason;
        return false;
    }

    bool isOwnerNotice(const XEvent& event) const {
        return fixesEvent >= 0 && event.type == fixesEvent + XFixesSelectionNotify &&
               reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).window == window &&
               reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == selection;
    }

    // Takes the next event `accepts` takes, or a notice that the owner changed, and leaves every other
    // event queued: the next chunk's notice may come in while the read waits for something else, and
    // on a shared connection the notices belong to its watcher.
    template <typename Accept>
    bool waitForEvent(XEvent* event, Accept accepts) {
        struct Match {
            Session* session;
            Accept* accepts;
        } match{this, &accepts};
        const auto predicate = [](Display*, XEvent* candidate, XPointer pointer) {
            const auto* found = reinterpret_cast<const Match*>(pointer);
            return Bool(found->session->isOwnerNotice(*candidate) || (*found->accepts)(*candidate));
        };
        for (;;) {
            if (connection && connection->isBroken())
                return fail(X11ClipboardReader::Failure::connectionBroken);
            // Also flushes what the caller asked for.
            if (XCheckIfEvent(display, event, predicate, reinterpret_cast<XPointer>(&match)))
                return isOwnerNotice(*event) ? fail(X11ClipboardReader::Failure::ownerChanged) : true;
            const double until =
                finishesTransfers && lastChunk > 0
                    ? std::min(std::max(deadline, lastChunk + transferSilence), deadline + transferOverrun)
                    : deadline;
            const double left = until - X11ClipboardReader::uptime();
            if (left <= 0)
                return fail(X11ClipboardReader::Failure::deadline);
            pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::ceil(left * 1000)));
        }
    }

    // The property's contents with its type and format, following the INCR protocol for large
    // transfers.
    struct Value {
        QByteArray bytes;
        Atom type = None;
        int format = 8;
    };

    // The property, read only when it holds no more than `budget` bytes: `whole` then, and the server
    // deleted it once read. Its size comes first, without its bytes, so that one far larger than any
    // snapshot may hold costs neither the memory nor the time of its transfer.
    struct Part {
        Value value;
        bool whole = true;
    };

    std::optional<Part> readProperty(qsizetype budget) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                               &count, &remaining, &data) != Success) {
            fail(X11ClipboardReader::Failure::connectionBroken);
            return std::nullopt;
        }
        if (data)
            XFree(data);
        taken += qsizetype(remaining);
        const qsizetype size = format == 0 ? 0 : qsizetype(remaining) / (format / 8) * unitOf(format);
        Part part{{QByteArray(), type, format == 0 ? 8 : format}, size <= budget};
        if (type == None || !part.whole)
            return part;
        part.value.bytes.reserve(size);
        for (long offset = 0;; offset += propertyPieceUnits) {
            data = nullptr;
            if (XGetWindowProperty(display, window, property, offset, propertyPieceUnits, True,
                                   AnyPropertyType, &type, &format, &count, &remaining, &data) != Success) {
                fail(X11ClipboardReader::Failure::connectionBroken);
                return std::nullopt;
            }
            if (data) {
                part.value.bytes.append(reinterpret_cast<const char*>(data),
                                        qsizetype(count) * unitOf(format));
                XFree(data);
            }
            // An owner that went on writing it meanwhile.
            if (part.value.bytes.size() > budget) {
                part.whole = false;
                part.value.bytes = QByteArray();
                return part;
            }
            if (remaining == 0)
                return part;
        }
    }

    std::optional<Value> takeProperty(qsizetype budget) {
        const std::optional<Part> first = readProperty(budget);
        if (!first)
            return std::nullopt;
        // The owner named a property it did not set.
        if (first->value.type == None) {
            fail(X11ClipboardReader::Failure::conversionRefused);
            return std::nullopt;
        }
        if (!first->whole) {
            fail(X11ClipboardReader::Failure::tooLarge);
            return std::nullopt;
        }
        if (first->value.type != XInternAtom(display, "INCR", False))
            return first->value;
        const auto newChunk = [this](const XEvent& event) {
            return event.type == PropertyNotify && event.xproperty.window == window &&
                   event.xproperty.atom == property && event.xproperty.state == PropertyNewValue;
        };
        Value value;
        // Past the budget, a read that finishes the transfer takes the owner's chunks without keeping them.
        bool overBudget = false;
        lastChunk = X11ClipboardReader::uptime();
        const auto endOfTransfer = qScopeGuard([this] { lastChunk = 0; });
        for (;;) {
            XEvent event;
            if (!waitForEvent(&event, newChunk))
                return std::nullopt;
            lastChunk = X11ClipboardReader::uptime();
            const std::optional<Part> chunk = readProperty(overBudget ? 0 : budget - value.bytes.size());
            if (!chunk)
                return std::nullopt;
            if (chunk->whole && chunk->value.bytes.isEmpty())
                return overBudget ? std::nullopt : std::optional(value);
            if (!overBudget && !chunk->whole) {
                fail(X11ClipboardReader::Failure::tooLarge);
                if (!finishesTransfers)
                    return std::nullopt;
                overBudget = true;
                value.bytes = QByteArray();
            }
            // The owner sends its next chunk once this one is gone.
            if (!chunk->whole)
                XDeleteProperty(display, window, property);
            if (!overBudget) {
                value.bytes.append(chunk->value.bytes);
                value.type = chunk->value.type;
                value.format = chunk->value.format;
            }
        }
    }

    std::optional<Value> convert(Atom target, qsizetype budget) {
        this->target = target;
        taken = 0;
        XConvertSelection(display, selection, target, property, window, CurrentTime);
        XEvent event;
        // Notices of our window's property before the answer are the owner writing it, or are older: taken
        // here, they cannot pass for a chunk of a transfer that follows.
        const auto answer = [this, target](const XEvent& candidate) {
            return (candidate.type == SelectionNotify && candidate.xselection.requestor == window &&
                    candidate.xselection.selection == selection && candidate.xselection.target == target) ||
                   (candidate.type == PropertyNotify && candidate.xproperty.window == window);
        };
        do {
            if (!waitForEvent(&event, answer))
                return std::nullopt;
        } while (event.type != SelectionNotify);
        if (event.xselection.property == None) {
            fail(X11ClipboardReader::Failure::conversionRefused);
            return std::nullopt;
        }
        return takeProperty(budget);
    }

    // The targets the owner offers; nothing when it does not say.
    std::optional<QList<Atom>> targetList() {
        const std::optional<Value> list = convert(XInternAtom(display, "TARGETS", False), 1 << 20);
        if (!list)
            return std::nullopt;
        QList<Atom> targets;
        const auto* atoms = reinterpret_cast<const unsigned long*>(list->bytes.constData());
        for (qsizetype index = 0; index < list->bytes.size() / qsizetype(sizeof(long)); ++index)
            targets.append(Atom(atoms[index]));
        return targets;
    }

    // The owner `owner` offering `targets`, and the time it took the selection, as a change count. The time
    // is asked for only where the owner offers it: xclip answers every target it does not know with its
    // contents (a large one through INCR), and clipboard managers that keep the contents of a program that
    // ended do not give it; the owner alone names the contents then.
    std::optional<qint64> ownership(Window owner, const QList<Atom>& targets) {
        const Atom timestamp = XInternAtom(display, "TIMESTAMP", False);
        if (!targets.contains(timestamp))
            return X11ClipboardReader::changeCount(owner, 0);
        const std::optional<Value> stamp = convert(timestamp, 64);
        if (stamp && stamp->format == 32 && stamp->bytes.size() >= qsizetype(sizeof(long)))
            return X11ClipboardReader::changeCount(
                owner, *reinterpret_cast<const unsigned long*>(stamp->bytes.constData()));
        if (stamp || failure == X11ClipboardReader::Failure::conversionRefused ||
            failure == X11ClipboardReader::Failure::tooLarge) {
            failure.reset();
            return X11ClipboardReader::changeCount(owner, 0);
        }
        return std::nullopt;
    }

    // The current owner as a change count, 0 without an owner.
    std::optional<qint64> currentOwnership() {
        const Window owner = XGetSelectionOwner(display, selection);
        if (owner == None)
            return 0;
        const std::optional<QList<Atom>> targets = targetList();
        if (!targets)
            return std::nullopt;
        return ownership(owner, *targets);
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
    Session session{display,
                    makeWindow(display),
                    XInternAtom(display, selectionName.toLatin1().constData(), False),
                    XInternAtom(display, "_ORVO_CLIPBOARD_TIME", False),
                    deadline,
                    nullptr,
                    -1,
                    std::nullopt,
                    None,
                    0};
    const std::optional<qint64> count = session.currentOwnership();
    XDestroyWindow(display, session.window);
    return count;
}

X11ClipboardReader::Result X11ClipboardReader::read(const QString& selectionName, double deadline,
                                                    UnfinishedTransfer unfinished) {
    // Ours, so that an X error (an owner whose window vanished) is counted instead of ending the process.
    X11Connection connection{QByteArray()};
    if (!connection.isOpen())
        return {std::nullopt, Failure::noDisplay};
    Display* display = connection.display();
    // One window for the whole read, the time stamp included: a notice that the owner changed is kept
    // from the first request on.
    Session session{display,
                    makeWindow(display),
                    XInternAtom(display, selectionName.toLatin1().constData(), False),
                    XInternAtom(display, "_ORVO_CLIPBOARD_DATA", False),
                    deadline,
                    &connection,
                    -1,
                    std::nullopt,
                    None,
                    0,
                    0,
                    unfinished == UnfinishedTransfer::finish};
    const auto failed = [&session, &connection, display](Failure reason) {
        session.fail(reason);
        const QByteArray target = connection.isBroken() ? QByteArray() : atomName(display, session.target);
        CommonKit::logDebug(QStringLiteral("Clipboard read stopped at %1 after %2 bytes of it: %3")
                                .arg(QString::fromLatin1(target))
                                .arg(session.taken)
                                .arg(describe(*session.failure)),
                            clipboardReaderLog);
        return Result{std::nullopt, *session.failure};
    };
    int fixesError = 0;
    if (XFixesQueryExtension(display, &session.fixesEvent, &fixesError)) {
        XFixesSelectSelectionInput(display, session.window, session.selection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    } else {
        session.fixesEvent = -1;
    }

    const Window owner = XGetSelectionOwner(display, session.selection);
    PasteboardSnapshot snapshot;
    if (owner == None)
        return {snapshot, Failure::deadline};
    const std::optional<QList<Atom>> offered = session.targetList();
    if (!offered)
        return failed(Failure::deadline);
    const std::optional<qint64> count = session.ownership(owner, *offered);
    if (connection.isBroken())
        return failed(Failure::connectionBroken);
    if (!count)
        return failed(Failure::deadline);
    snapshot.changeCount = *count;
    QList<Atom> targets;
    for (const Atom target : *offered) {
        const QByteArray name = atomName(display, target);
        if (!name.isEmpty() && !metaTargets.contains(name) && !targets.contains(target))
            targets.append(target);
    }
    if (targets.size() > PasteboardSnapshot::maxTypesPerItem)
        return failed(Failure::tooLarge);
    QList<PasteboardSnapshot::Representation> representations;
    // Bytes that several targets share (a text under UTF8_STRING, TEXT and text/plain) are held, and
    // counted, once; reading one of them again needs room for it all the same.
    qsizetype total = 0;
    qsizetype largest = 0;
    for (const Atom target : targets) {
        const std::optional<Session::Value> value =
            session.convert(target, std::max(PasteboardSnapshot::maxDataBytes - total, largest));
        if (!value)
            return failed(Failure::deadline);
        if (uptime() >= deadline)
            return failed(Failure::deadline);
        const auto same = std::find_if(representations.cbegin(), representations.cend(),
                                       [&value](const auto& held) { return held.data == value->bytes; });
        QByteArray bytes = same == representations.cend() ? value->bytes : same->data;
        if (same == representations.cend()) {
            if (total + bytes.size() > PasteboardSnapshot::maxDataBytes)
                return failed(Failure::tooLarge);
            total += bytes.size();
            largest = std::max(largest, bytes.size());
        }
        representations.append({QString::fromLatin1(atomName(display, target)), std::move(bytes),
                                QString::fromLatin1(atomName(display, value->type)), value->format});
    }
    // A change of owner the server reported before the last answer ends the read too.
    XSync(display, False);
    XEvent event;
    const auto ownerNotice = [](Display*, XEvent* candidate, XPointer pointer) {
        return Bool(reinterpret_cast<const Session*>(pointer)->isOwnerNotice(*candidate));
    };
    if (XCheckIfEvent(display, &event, ownerNotice, reinterpret_cast<XPointer>(&session)))
        return failed(Failure::ownerChanged);
    if (connection.isBroken())
        return failed(Failure::connectionBroken);
    if (uptime() >= deadline)
        return failed(Failure::deadline);
    if (!representations.isEmpty())
        snapshot.items.append(representations);
    return {snapshot, Failure::deadline};
}

QString X11ClipboardReader::describe(Failure failure) {
    switch (failure) {
    case Failure::noDisplay:
        return QStringLiteral("no display");
    case Failure::deadline:
        return QStringLiteral("deadline");
    case Failure::ownerChanged:
        return QStringLiteral("owner changed");
    case Failure::conversionRefused:
        return QStringLiteral("conversion refused");
    case Failure::tooLarge:
        return QStringLiteral("too large");
    case Failure::connectionBroken:
        return QStringLiteral("connection broken");
    }
    return QString();
}

} // namespace OrvoKeyboardHelper
