#include "TerminalTestPrograms.h"

#include <CommonKit/WorkerThread.h>
#include <TestSupport/Await.h>

#include <Platform/X11/X11ClientIds.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <algorithm>

namespace OrvoKeyboardHelper::Testing {

PasteboardSnapshot primarySelection() {
    const X11ClipboardReader::Result read = TestSupport::await(CommonKit::onWorkerThread([] {
        return X11ClipboardReader::read(QStringLiteral("PRIMARY"), X11ClipboardReader::uptime() + 30);
    }));
    return read.snapshot.value_or(PasteboardSnapshot{{}, -1});
}

CutBuffer::CutBuffer()
    : m_connection(QByteArray()) {}

void CutBuffer::set(const QByteArray& bytes) {
    Display* display = m_connection.display();
    constexpr qsizetype piece = 1 << 20;
    for (qsizetype at = 0; at == 0 || at < bytes.size(); at += piece) {
        const QByteArray part = bytes.mid(at, piece);
        XChangeProperty(display, DefaultRootWindow(display), XA_CUT_BUFFER0, XA_STRING, 8,
                        at == 0 ? PropModeReplace : PropModeAppend,
                        reinterpret_cast<const unsigned char*>(part.constData()), int(part.size()));
    }
    XSync(display, False);
}

void CutBuffer::remove() {
    XDeleteProperty(m_connection.display(), DefaultRootWindow(m_connection.display()), XA_CUT_BUFFER0);
    XSync(m_connection.display(), False);
}

std::optional<QByteArray> CutBuffer::bytes() {
    Display* display = m_connection.display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), XA_CUT_BUFFER0, 0, 0x1fffffff, False,
                       AnyPropertyType, &type, &format, &count, &remaining, &data);
    std::optional<QByteArray> read;
    if (type != None)
        read = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
    if (data)
        XFree(data);
    return read;
}

unsigned long clientOf(X11Connection& connection, unsigned long window) {
    return X11ClientIds::client(connection.display(), window).value_or(0);
}

unsigned long focusedClient(X11Connection& connection) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(connection.display(), &focus, &revert);
    return focus == None || focus == PointerRoot ? 0 : clientOf(connection, focus);
}

bool hasClient(X11Connection& connection, unsigned long client) {
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(connection.display(), &count, &clients))
        return true;
    const bool found = std::any_of(clients, clients + count,
                                   [client](const XResClient& each) { return each.resource_base == client; });
    XFree(clients);
    return found;
}

} // namespace OrvoKeyboardHelper::Testing
