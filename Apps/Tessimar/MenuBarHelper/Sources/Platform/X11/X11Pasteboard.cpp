#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>

#include <Platform/X11/X11ClientIds.h>
#include <Platform/X11/X11ClipboardOwner.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <Platform/X11/X11Connection.h>
#include <Platform/X11/X11Pasteboard.h>
#include <Platform/X11/X11PrimarySelectionLoan.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory x11PasteboardLog{QStringLiteral("Pasteboard")};

// The process's own, made on first use.
X11Pasteboard* sharedX11Pasteboard = nullptr;

// The targets a snapshot's text may sit under, best first.
const QStringList textTargets{QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                              QStringLiteral("text/plain")};

// Any thread: the reader has a connection of its own. `what` names the selection in the log.
std::optional<PasteboardSnapshot> readX11Selection(const QString& selection, const QString& what,
                                                   std::chrono::steady_clock::time_point deadline) {
    // The reader's clock is the monotonic one, as the steady clock's is.
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    X11ClipboardReader::Result result =
        X11ClipboardReader::read(selection, X11ClipboardReader::uptime() + left);
    if (!result.snapshot)
        CommonKit::logWarning(what + QStringLiteral(" snapshot given up: ") +
                                  X11ClipboardReader::describe(result.failure),
                              x11PasteboardLog);
    return std::move(result.snapshot);
}

} // namespace

X11Pasteboard::X11Pasteboard(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11Connection>(QByteArray()))
    , m_owner(new X11ClipboardOwner(QByteArrayLiteral("CLIPBOARD"), QByteArray(), this))
    , m_primarySelection(new X11PrimarySelectionLoan(this)) {
    connect(m_primarySelection, &X11PrimarySelectionLoan::ended, this,
            &X11Pasteboard::primarySelectionReturned);
    if (!m_connection->isOpen())
        return;
    Display* display = m_connection->display();
    int fixesError = 0;
    if (!XFixesQueryExtension(display, &m_fixesEvent, &fixesError)) {
        m_fixesEvent = -1;
        return;
    }
    m_selection = XInternAtom(display, "CLIPBOARD", False);
    m_primary = XInternAtom(display, "PRIMARY", False);
    for (const Atom selection : {Atom(m_selection), Atom(m_primary)})
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), selection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    // The clipboard's state before the first notice; the owner names its ownership time.
    m_changeCount = X11ClipboardReader::changeCount(display, QStringLiteral("CLIPBOARD"),
                                                    X11ClipboardReader::uptime() + 0.25)
                        .value_or(-1);
    m_notifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Pasteboard::readNotices);
}

X11Pasteboard::~X11Pasteboard() = default;

X11Pasteboard& X11Pasteboard::shared() {
    if (!sharedX11Pasteboard)
        sharedX11Pasteboard = new X11Pasteboard;
    return *sharedX11Pasteboard;
}

X11Pasteboard* X11Pasteboard::sharedIfMade() {
    return sharedX11Pasteboard;
}

void X11Pasteboard::readNotices() {
    if (!m_connection->isOpen() || m_connection->isBroken())
        return;
    Display* display = m_connection->display();
    bool changedNow = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != m_fixesEvent + XFixesSelectionNotify)
            continue;
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notice.selection == m_primary) {
            if (notice.subtype == XFixesSetSelectionOwnerNotify && X11ClientIds::offered(display))
                if (const std::optional<qint64> process = X11ClientIds::process(display, notice.owner))
                    notePrimaryTake(*process, notice.selection_timestamp);
            continue;
        }
        if (notice.selection != m_selection)
            continue;
        m_changeCount = X11ClipboardReader::changeCount(
            notice.subtype == XFixesSetSelectionOwnerNotify ? notice.owner : None,
            notice.selection_timestamp);
        changedNow = true;
    }
    if (changedNow)
        Q_EMIT changed();
}

void X11Pasteboard::catchUp() {
    if (!m_connection->isOpen() || m_connection->isBroken())
        return;
    // A round trip: every notice the server queued for us before it arrives first.
    XSync(m_connection->display(), False);
    readNotices();
}

qint64 X11Pasteboard::changeCount() {
    catchUp();
    return m_changeCount;
}

void X11Pasteboard::clear() {
    m_owner->clear();
    catchUp();
}

bool X11Pasteboard::setString(const QString& text) {
    const bool owned = m_owner->own(X11ClipboardOwner::secretText(text));
    catchUp();
    return owned;
}

bool X11Pasteboard::setPrimarySelectionString(const QString& text,
                                              const std::optional<PasteboardSnapshot>& saved) {
    return m_primarySelection->lend(text, saved);
}

std::shared_ptr<CommonKit::Completion<bool>> X11Pasteboard::primarySelectionLoan() {
    return m_primarySelection->loanEnd();
}

void X11Pasteboard::returnPrimarySelectionOnceRead(std::chrono::milliseconds bound) {
    m_primarySelection->returnOnceRead(bound);
}

void X11Pasteboard::restorePrimarySelection() {
    m_primarySelection->returnNow();
}

std::optional<QString> X11Pasteboard::string() {
    // Our own owner would have to answer the toolkit's read on this very thread.
    if (m_owner->owns()) {
        for (const QString& target : textTargets) {
            if (const std::optional<QByteArray> bytes = m_owner->data(target))
                return QString::fromUtf8(*bytes);
        }
        return std::nullopt;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

bool X11Pasteboard::writeItems(const PasteboardSnapshot& snapshot) {
    if (snapshot.items.isEmpty()) {
        clear();
        return true;
    }
    // Every target goes back under its own name, with the bytes, type and format it had.
    QList<PasteboardSnapshot::Representation> contents;
    for (const QList<PasteboardSnapshot::Representation>& item : snapshot.items)
        contents += item;
    const bool owned = m_owner->own(contents);
    catchUp();
    return owned;
}

std::optional<PasteboardSnapshot> X11Pasteboard::snapshotWithoutReading() {
    const qint64 count = changeCount();
    if (count == 0)
        return PasteboardSnapshot{{}, 0};
    if (count < 0 || !m_owner->owns())
        return std::nullopt;
    return PasteboardSnapshot{{m_owner->contents()}, count};
}

std::optional<qint64> X11Pasteboard::primarySelectionOwnerProcess() {
    if (!m_connection->isOpen() || m_connection->isBroken())
        return std::nullopt;
    Display* display = m_connection->display();
    if (!X11ClientIds::offered(display))
        return std::nullopt;
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, "PRIMARY", False));
    if (owner == None)
        return std::nullopt;
    return X11ClientIds::process(display, owner);
}

std::optional<unsigned long> X11Pasteboard::primarySelectionTakenAt(qint64 process) {
    catchUp();
    const auto take = m_primaryTakes.constFind(process);
    return take == m_primaryTakes.cend() ? std::nullopt : std::optional(*take);
}

void X11Pasteboard::notePrimaryTake(qint64 process, unsigned long time) {
    // Processes that selected once and went stay no longer than the newest few: the one whose take is the
    // furthest behind this one on the display's wrapping 32-bit clock goes first.
    constexpr qsizetype kept = 32;
    if (!m_primaryTakes.contains(process) && m_primaryTakes.size() >= kept) {
        auto oldest = m_primaryTakes.begin();
        for (auto take = m_primaryTakes.begin(); take != m_primaryTakes.end(); ++take)
            if (quint32(time - *take) > quint32(time - *oldest))
                oldest = take;
        m_primaryTakes.erase(oldest);
    }
    m_primaryTakes.insert(process, time);
}

bool X11Pasteboard::ownsContents() {
    return m_owner->owns();
}

std::optional<PasteboardSnapshot>
X11Pasteboard::readSnapshot(std::chrono::steady_clock::time_point deadline) {
    return readX11Selection(QStringLiteral("CLIPBOARD"), QStringLiteral("Clipboard"), deadline);
}

std::optional<PasteboardSnapshot>
X11Pasteboard::readPrimarySelectionSnapshot(std::chrono::steady_clock::time_point deadline) {
    return readX11Selection(QStringLiteral("PRIMARY"), QStringLiteral("Primary selection"), deadline);
}

bool X11Pasteboard::handOverToClipboardManager(std::chrono::milliseconds bound) {
    using HandOver = X11ClipboardOwner::HandOver;
    const HandOver handOver = m_owner->handOverToClipboardManager(bound);
    switch (handOver) {
    case HandOver::notOwned:
        return false;
    case HandOver::saved:
        CommonKit::logInfo(QStringLiteral("Clipboard handed to the clipboard manager"), x11PasteboardLog);
        return true;
    case HandOver::noManager:
        CommonKit::logInfo(QStringLiteral("No clipboard manager: the clipboard ends with the helper"),
                           x11PasteboardLog);
        return false;
    case HandOver::refused:
        CommonKit::logWarning(QStringLiteral("The clipboard manager refused the clipboard"),
                              x11PasteboardLog);
        return false;
    case HandOver::timedOut:
        CommonKit::logWarning(QStringLiteral("The clipboard manager did not take the clipboard within %1 ms")
                                  .arg(bound.count()),
                              x11PasteboardLog);
        return false;
    }
    return false;
}

} // namespace OrvoKeyboardHelper
