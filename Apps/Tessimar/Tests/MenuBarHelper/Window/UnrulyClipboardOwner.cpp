// Holds a selection as an owner that misbehaves, for the clipboard reader's tests: its text ("UTF8_STRING")
// comes either as an INCR transfer that trickles, one byte at a time after each chunk was taken,
//   UnrulyClipboardOwner <selection> trickle <milliseconds between chunks> <bytes>
// or at once as one property far larger than any reader should take,
//   UnrulyClipboardOwner <selection> flood <mebibytes>
// Reports on standard output "ready" once it owns the selection, then for each request of the text
// "chunk <bytes sent>" after each chunk, "finished" once the transfer's end was taken, "abandoned" when the
// requestor went away before, and "flooded" once the large property is written. Plain Xlib: no toolkit
// would serve a selection this way.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

namespace {

void report(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A requestor that went away makes its window's requests fail; the transfer then ends.
bool requestorGone = false;
int ignoreGoneRequestor(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow)
        requestorGone = true;
    return 0;
}

struct Trickle {
    Window requestor = None;
    Atom property = None;
    long sent = 0;
    // The requestor took the last chunk; the next goes at `due`.
    bool taken = false;
    std::chrono::steady_clock::time_point due;
};

void answer(Display* display, const XSelectionRequestEvent& request, Atom property) {
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = property;
    notify.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &notify);
    XFlush(display);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const std::string mode = argv[2];
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XSetErrorHandler(ignoreGoneRequestor);
    const Atom selection = XInternAtom(display, argv[1], False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom text = XInternAtom(display, "UTF8_STRING", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, window, CurrentTime);
    if (XGetSelectionOwner(display, selection) != window)
        return 1;
    report("ready");

    const auto interval = std::chrono::milliseconds(mode == "trickle" ? std::atol(argv[3]) : 0);
    const long bytes = mode == "trickle" ? std::atol(argv[4]) : 0;
    Trickle trickle;
    for (;;) {
        int wait = -1;
        if (trickle.requestor != None && trickle.taken) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                trickle.due - std::chrono::steady_clock::now());
            wait = int(std::max<long>(left.count(), 0));
        }
        if (XPending(display) == 0) {
            pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
            ::poll(&descriptor, 1, wait);
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionClear)
                return 0;
            if (event.type == DestroyNotify && event.xdestroywindow.window == trickle.requestor) {
                trickle = {};
                report("abandoned");
            }
            if (event.type == PropertyNotify && event.xproperty.window == trickle.requestor &&
                event.xproperty.atom == trickle.property && event.xproperty.state == PropertyDelete) {
                if (trickle.sent > bytes) {
                    XSelectInput(display, trickle.requestor, NoEventMask);
                    trickle = {};
                    report("finished");
                } else {
                    trickle.taken = true;
                    trickle.due = std::chrono::steady_clock::now() + interval;
                }
            }
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            const Atom property = request.property == None ? request.target : request.property;
            if (request.target == targets) {
                const Atom offered[] = {targets, text};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 2);
                answer(display, request, property);
            } else if (request.target == text && mode == "flood") {
                // Appended in pieces: one request holds at most what the server takes in one.
                const long total = std::atol(argv[3]) * 1024L * 1024L;
                const long piece = std::min<long>(XExtendedMaxRequestSize(display) > 0
                                                      ? (XExtendedMaxRequestSize(display) - 64) * 4
                                                      : (XMaxRequestSize(display) - 64) * 4,
                                                  total);
                const std::vector<char> filler(std::size_t(piece), 'x');
                for (long written = 0; written < total && !requestorGone; written += piece)
                    XChangeProperty(display, request.requestor, property, text, 8,
                                    written == 0 ? PropModeReplace : PropModeAppend,
                                    reinterpret_cast<const unsigned char*>(filler.data()),
                                    int(std::min(piece, total - written)));
                // Written whole before the answer goes: the report comes when the requestor may read.
                XSync(display, False);
                answer(display, request, property);
                report("flooded");
            } else if (request.target == text && trickle.requestor == None) {
                requestorGone = false;
                XSelectInput(display, request.requestor, PropertyChangeMask | StructureNotifyMask);
                const long size = bytes;
                XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                answer(display, request, property);
                trickle = {request.requestor, property, 0, false, {}};
            } else {
                answer(display, request, None);
            }
        }
        if (trickle.requestor != None && trickle.taken && std::chrono::steady_clock::now() >= trickle.due) {
            // One byte a chunk, then the empty chunk that ends the transfer.
            const char byte = 'x';
            XChangeProperty(display, trickle.requestor, trickle.property, text, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&byte), trickle.sent < bytes ? 1 : 0);
            XSync(display, False);
            trickle.taken = false;
            ++trickle.sent;
            if (requestorGone) {
                trickle = {};
                report("abandoned");
            } else {
                report("chunk " + std::to_string(std::min(trickle.sent, bytes)));
            }
        }
    }
}
