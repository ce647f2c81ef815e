#include <CommonKit/LogKit.h>

#include <Platform/X11/X11ClipboardOwner.h>
#include <Platform/X11/X11Connection.h>
#include <Platform/X11/X11PrimarySelectionLoan.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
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
    // The reader's client is named at once, while its window surely exists; the rest waits until the owner
    // has answered (it is still answering when it tells of the read).
    connect(m_owner, &X11ClipboardOwner::delivered, this, [this](unsigned long requestor) {
        QMetaObject::invokeMethod(
            this, [this, client = clientOf(requestor)] { onRead(client); }, Qt::QueuedConnection);
    });
    connect(m_owner, &X11ClipboardOwner::lost, this, &X11PrimarySelectionLoan::onLost);
    if (!m_connection->isOpen())
        return;
    // Client identifiers came with version 1.2.
    int event = 0, error = 0, major = 0, minor = 0;
    m_namesClients = XResQueryExtension(m_connection->display(), &event, &error) &&
                     XResQueryVersion(m_connection->display(), &major, &minor) &&
                     std::pair(major, minor) >= std::pair(1, 2);
}

X11PrimarySelectionLoan::~X11PrimarySelectionLoan() = default;

bool X11PrimarySelectionLoan::lend(const QString& text, const std::optional<PasteboardSnapshot>& saved) {
    if (!m_connection->isOpen() || m_connection->isBroken())
        return false;
    const bool fresh = !m_loan;
    if (fresh)
        m_loan = Loan{saved, takeCutBuffer()};
    // Only a paste that goes ahead names the reader: a refused one leaves the earlier paste's.
    const unsigned long reader = keyboardClient();
    if (m_owner->own(X11ClipboardOwner::secretText(text))) {
        m_loan->reader = reader;
        ++m_loan->unread;
        return true;
    }
    if (fresh) {
        if (m_loan->cutBuffer)
            putCutBufferBack(*m_loan->cutBuffer);
        m_loan.reset();
    }
    return false;
}

void X11PrimarySelectionLoan::returnOnceRead(std::chrono::milliseconds bound) {
    // Without a loan the terminal has read it already.
    if (m_loan)
        m_bound.start(bound);
}

void X11PrimarySelectionLoan::returnNow() {
    if (m_loan && --m_loan->unread <= 0)
        giveBack();
}

void X11PrimarySelectionLoan::onRead(unsigned long client) {
    if (!m_loan || m_loan->reader == 0 || client != m_loan->reader)
        return;
    if (--m_loan->unread <= 0)
        giveBack();
}

void X11PrimarySelectionLoan::onLost() {
    if (!m_loan)
        return;
    // What was selected since stays. The cut buffer stays empty: the terminal may still read.
    m_loan.reset();
    m_bound.stop();
    CommonKit::logDebug(QStringLiteral("Primary selection taken by another program during a paste"),
                        x11PrimarySelectionLoanLog);
    Q_EMIT ended(false);
}

void X11PrimarySelectionLoan::giveBack() {
    const Loan loan = *std::exchange(m_loan, std::nullopt);
    m_bound.stop();
    QList<PasteboardSnapshot::Representation> contents;
    if (loan.saved) {
        for (const QList<PasteboardSnapshot::Representation>& item : loan.saved->items)
            contents += item;
    }
    if (m_owner->owns() && (contents.isEmpty() || !m_owner->own(contents)))
        m_owner->release();
    if (loan.cutBuffer)
        putCutBufferBack(*loan.cutBuffer);
    CommonKit::logDebug(QStringLiteral("Primary selection given back, %1 targets").arg(contents.size()),
                        x11PrimarySelectionLoanLog);
    Q_EMIT ended(true);
}

void X11PrimarySelectionLoan::giveUp() {
    if (!m_loan)
        return;
    m_loan.reset();
    m_owner->release();
    CommonKit::logInfo(QStringLiteral("Primary selection given up: the terminal did not read the paste "
                                      "within %1 ms")
                           .arg(m_bound.interval()),
                       x11PrimarySelectionLoanLog);
    Q_EMIT ended(false);
}

// Read and deleted in one request.
std::optional<X11PrimarySelectionLoan::CutBuffer> X11PrimarySelectionLoan::takeCutBuffer() {
    Display* display = m_connection->display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<CutBuffer> taken;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XA_CUT_BUFFER0, 0, 0x1fffffff, True,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
        type != None) {
        taken = CutBuffer{type, format,
                          QByteArray(reinterpret_cast<const char*>(data),
                                     qsizetype(count) * primarySelectionLoanUnit(format))};
    }
    if (data)
        XFree(data);
    return taken;
}

// Only into an empty cut buffer: one written since (a selection made in xterm) stays.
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
        XChangeProperty(display, root, XA_CUT_BUFFER0, cutBuffer.type, cutBuffer.format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(cutBuffer.bytes.constData()),
                        int(cutBuffer.bytes.size() / primarySelectionLoanUnit(cutBuffer.format)));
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
    XResClientIdSpec spec{window, XRES_CLIENT_ID_XID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(m_connection->display(), 1, &spec, &count, &values) != Success)
        return 0;
    unsigned long client = 0;
    for (long index = 0; index < count && client == 0; ++index) {
        if (values[index].spec.mask == XRES_CLIENT_ID_XID_MASK)
            client = values[index].spec.client;
    }
    XResClientIdsDestroy(count, values);
    return client;
}

} // namespace OrvoKeyboardHelper
