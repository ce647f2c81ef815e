#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>

#include <Platform/X11/X11ClientIds.h>
#include <Platform/X11/X11ClipboardOwner.h>
#include <Platform/X11/X11Connection.h>
#include <Platform/X11/X11PrimarySelectionLoan.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <utility>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory x11PrimarySelectionLoanLog{QStringLiteral("Pasteboard")};

// Xlib hands 32-bit items over as longs, and takes them back the same way.
int primarySelectionLoanUnit(int format) {
    return format == 32 ? int(sizeof(long)) : std::max(format / 8, 1);
}

} // namespace

X11PrimarySelectionLoan::X11PrimarySelectionLoan(QObject* parent)
    : QObject(parent)
    , m_connection(std::make_unique<X11Connection>(QByteArray()))
    , m_owner(new X11ClipboardOwner(QByteArrayLiteral("PRIMARY"), QByteArray(), this)) {
    m_bound.setSingleShot(true);
    connect(&m_bound, &QTimer::timeout, this, &X11PrimarySelectionLoan::giveUp);
    // The paste's read is told apart while it is answered, and the selection serves no further read from
    // then on (a terminal may answer two pastes' keys in one go); the rest waits until the owner has
    // answered, and a loss waits behind the reads told before it.
    connect(m_owner, &X11ClipboardOwner::delivered, this, [this](unsigned long requestor) {
        if (!m_loan || m_loan->reader == 0 || clientOf(requestor) != m_loan->reader)
            return;
        m_owner->withhold();
        QMetaObject::invokeMethod(
            this, [this, loan = m_loan->number] { onRead(loan); }, Qt::QueuedConnection);
    });
    connect(m_owner, &X11ClipboardOwner::lost, this, [this] {
        if (m_loan)
            QMetaObject::invokeMethod(
                this, [this, loan = m_loan->number] { onLost(loan); }, Qt::QueuedConnection);
    });
    m_namesClients = m_connection->isOpen() && X11ClientIds::offered(m_connection->display());
}

X11PrimarySelectionLoan::~X11PrimarySelectionLoan() {
    // Nobody waits for a loan that cannot end any more.
    if (m_loan)
        m_loan->end->resolve(false);
}

bool X11PrimarySelectionLoan::lend(const QString& text, const std::optional<PasteboardSnapshot>& saved) {
    if (m_loan || !m_connection->isOpen() || m_connection->isBroken())
        return false;
    const unsigned long reader = keyboardClient();
    const qint64 process = processOf(reader);
    const auto mark = m_unreadKeys.find(reader);
    const bool afterUnreadKeys = mark != m_unreadKeys.end() && *mark == process;
    // The display hands the number of a client that has gone to the next one that connects: a mark of
    // another process is not this reader's.
    if (mark != m_unreadKeys.end() && !afterUnreadKeys)
        m_unreadKeys.erase(mark);
    m_loan = Loan{++m_loans,
                  saved,
                  takeCutBuffer(),
                  reader,
                  process,
                  afterUnreadKeys,
                  std::make_shared<CommonKit::Completion<bool>>()};
    if (m_owner->own(X11ClipboardOwner::secretText(text)))
        return true;
    if (m_loan->cutBuffer)
        putCutBufferBack(*m_loan->cutBuffer);
    m_loan.reset();
    return false;
}

void X11PrimarySelectionLoan::returnOnceRead(std::chrono::milliseconds bound) {
    // Without a loan the terminal has read it already.
    if (m_loan)
        m_bound.start(bound);
}

void X11PrimarySelectionLoan::returnNow() {
    if (m_loan)
        giveBack(false);
}

std::shared_ptr<CommonKit::Completion<bool>> X11PrimarySelectionLoan::loanEnd() const {
    return m_loan ? m_loan->end : nullptr;
}

void X11PrimarySelectionLoan::onRead(quint64 loan) {
    if (m_loan && m_loan->number == loan)
        giveBack(true);
}

void X11PrimarySelectionLoan::onLost(quint64 loan) {
    if (!m_loan || m_loan->number != loan)
        return;
    // What was selected since stays. The cut buffer stays empty: the terminal may still read, and would
    // paste it once that selection is gone.
    const Loan lost = *std::exchange(m_loan, std::nullopt);
    m_bound.stop();
    if (lost.reader != 0)
        m_unreadKeys.insert(lost.reader, lost.readerProcess);
    CommonKit::logDebug(QStringLiteral("Primary selection taken by another program during a paste"),
                        x11PrimarySelectionLoanLog);
    end(lost, false);
}

void X11PrimarySelectionLoan::giveBack(bool read) {
    const Loan loan = *std::exchange(m_loan, std::nullopt);
    m_bound.stop();
    // After a paste given up unread, its keys may still come and read whatever the selection holds: the
    // user's selection and cut buffer are not handed to them. A read ends that doubt, as it took the keys
    // that came first.
    if (read)
        m_unreadKeys.remove(loan.reader);
    QList<PasteboardSnapshot::Representation> contents;
    if (loan.saved && !loan.afterUnreadKeys) {
        for (const QList<PasteboardSnapshot::Representation>& item : loan.saved->items)
            contents += item;
    }
    if (m_owner->owns() && (contents.isEmpty() || !m_owner->own(contents)))
        m_owner->release();
    if (loan.cutBuffer && !loan.afterUnreadKeys)
        putCutBufferBack(*loan.cutBuffer);
    CommonKit::logDebug(QStringLiteral("Primary selection given back, %1 targets").arg(contents.size()),
                        x11PrimarySelectionLoanLog);
    end(loan, true);
}

void X11PrimarySelectionLoan::giveUp() {
    if (!m_loan)
        return;
    const Loan loan = *std::exchange(m_loan, std::nullopt);
    m_owner->release();
    if (loan.reader != 0)
        m_unreadKeys.insert(loan.reader, loan.readerProcess);
    CommonKit::logInfo(QStringLiteral("Primary selection given up: the terminal did not read the paste "
                                      "within %1 ms")
                           .arg(m_bound.interval()),
                       x11PrimarySelectionLoanLog);
    end(loan, false);
}

void X11PrimarySelectionLoan::end(const Loan& loan, bool restored) {
    loan.end->resolve(restored);
    Q_EMIT ended(restored);
}

// Read and deleted in one request (the server deletes a property it was asked for only when it returned all
// of it). A client makes a cut buffer of any size by appending to it: one past the bound is left where it is.
std::optional<X11PrimarySelectionLoan::CutBuffer> X11PrimarySelectionLoan::takeCutBuffer() {
    Display* display = m_connection->display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<CutBuffer> taken;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XA_CUT_BUFFER0, 0, cutBufferBound / 4, True,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
        type != None && remaining == 0) {
        taken = CutBuffer{type, format,
                          QByteArray(reinterpret_cast<const char*>(data),
                                     qsizetype(count) * primarySelectionLoanUnit(format))};
    }
    if (data)
        XFree(data);
    return taken;
}

// Only into an empty cut buffer: one written since (a selection made in xterm) stays. In pieces that one
// request each can carry, as a client makes a large one.
void X11PrimarySelectionLoan::putCutBufferBack(const CutBuffer& cutBuffer) {
    Display* display = m_connection->display();
    const Window root = DefaultRootWindow(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool empty = XGetWindowProperty(display, root, XA_CUT_BUFFER0, 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &remaining, &data) == Success &&
                       type == None;
    if (data)
        XFree(data);
    if (empty) {
        const long requestUnits =
            XExtendedMaxRequestSize(display) ? XExtendedMaxRequestSize(display) : XMaxRequestSize(display);
        const long headUnits = 8; // a ChangeProperty's head, with a big request's length
        const int unit = primarySelectionLoanUnit(cutBuffer.format);
        const qsizetype items = cutBuffer.bytes.size() / unit;
        const qsizetype pieceItems =
            qsizetype(requestUnits - headUnits) * 4 / std::max(cutBuffer.format / 8, 1);
        for (qsizetype at = 0; at == 0 || at < items; at += pieceItems) {
            XChangeProperty(display, root, XA_CUT_BUFFER0, cutBuffer.type, cutBuffer.format,
                            at == 0 ? PropModeReplace : PropModeAppend,
                            reinterpret_cast<const unsigned char*>(cutBuffer.bytes.constData() + at * unit),
                            int(std::min(pieceItems, items - at)));
        }
    }
    XSync(display, False);
}

// The X client of the window that gets the keys: the focus, or the window under the pointer where the focus
// follows it; 0 when the keys go to no window.
unsigned long X11PrimarySelectionLoan::keyboardClient() {
    Display* display = m_connection->display();
    const Window root = DefaultRootWindow(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None)
        return 0;
    if (focus != PointerRoot && focus != root)
        return clientOf(focus);
    // The innermost window under the pointer: the frame a window manager draws around it is its own.
    Window window = root;
    for (;;) {
        Window rootWindow = None, child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, window, &rootWindow, &child, &rootX, &rootY, &x, &y, &mask) ||
            child == None)
            break;
        window = child;
    }
    return window == root ? 0 : clientOf(window);
}

// The X client that made the window, through the X-Resource extension; 0 when the display cannot tell.
unsigned long X11PrimarySelectionLoan::clientOf(unsigned long window) {
    if (!m_namesClients || m_connection->isBroken())
        return 0;
    return X11ClientIds::client(m_connection->display(), window).value_or(0);
}

// The process of the X client; -1 when the display cannot tell (a client of another machine).
qint64 X11PrimarySelectionLoan::processOf(unsigned long client) {
    if (client == 0 || !m_namesClients || m_connection->isBroken())
        return -1;
    return X11ClientIds::process(m_connection->display(), client).value_or(-1);
}

} // namespace OrvoKeyboardHelper
