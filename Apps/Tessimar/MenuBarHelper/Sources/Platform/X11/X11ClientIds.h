#pragma once

#include <QtGlobal>

#include <optional>

struct _XDisplay;

namespace OrvoKeyboardHelper {

// What the X-Resource extension names of the client behind a window: the client itself (its number,
// which the display hands to the next program that connects once it has gone) and its process. Requests
// on the caller's connection, on the caller's thread.
class X11ClientIds {
public:
    // Whether the display offers it: client identifiers came with version 1.2.
    static bool offered(_XDisplay* display);
    // The client that made `window`; nothing when the display cannot tell.
    static std::optional<unsigned long> client(_XDisplay* display, unsigned long window);
    // The process of the client that made `resource` (a window, or a client's number); nothing when the
    // display cannot tell (a client of another machine).
    static std::optional<qint64> process(_XDisplay* display, unsigned long resource);
};

} // namespace OrvoKeyboardHelper
