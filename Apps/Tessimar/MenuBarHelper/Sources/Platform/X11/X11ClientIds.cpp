#include <Platform/X11/X11ClientIds.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <utility>

namespace OrvoKeyboardHelper {
namespace {

// The first value of the kind `mask` asks for; nothing when the display names none.
std::optional<qint64> x11ClientIdsQuery(Display* display, unsigned long resource, unsigned int mask) {
    XResClientIdSpec spec{resource, mask};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success)
        return std::nullopt;
    std::optional<qint64> id;
    for (long index = 0; index < count && !id; ++index) {
        if (values[index].spec.mask != mask)
            continue;
        if (mask == XRES_CLIENT_ID_XID_MASK)
            id = qint64(values[index].spec.client);
        else if (const pid_t process = XResGetClientPid(&values[index]); process > 0)
            id = process;
    }
    XResClientIdsDestroy(count, values);
    return id;
}

} // namespace

bool X11ClientIds::offered(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XResQueryExtension(display, &event, &error) && XResQueryVersion(display, &major, &minor) &&
           std::pair(major, minor) >= std::pair(1, 2);
}

std::optional<unsigned long> X11ClientIds::client(Display* display, unsigned long window) {
    const std::optional<qint64> client = x11ClientIdsQuery(display, window, XRES_CLIENT_ID_XID_MASK);
    return client ? std::optional(static_cast<unsigned long>(*client)) : std::nullopt;
}

std::optional<qint64> X11ClientIds::process(Display* display, unsigned long resource) {
    return x11ClientIdsQuery(display, resource, XRES_CLIENT_ID_PID_MASK);
}

} // namespace OrvoKeyboardHelper
