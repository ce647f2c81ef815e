#pragma once

typedef struct _GMainContext GMainContext;

namespace OrvoKeyboardHelper {

// Keeps libatspi's D-Bus connections on the thread that serves libatspi. libatspi opens a connection of its
// own to each application that offers one (GTK's bridge does) and attaches it to GLib's default main
// context, whatever atspi_set_main_context() said; Qt's GUI thread runs that context, so it would read the
// replies the worker waits for (the worker then waits out the whole messaging time-out) and run libatspi's
// callbacks beside the worker (libatspi is not thread-safe). Every connection libatspi sets up goes through
// atspi_dbus_connection_setup_with_g_main(), which libatspi calls through its procedure linkage table; this
// layer defines that symbol, so that a connection set up on the serving thread is attached to that
// thread's context the moment it exists, before any reply can arrive on it.
class AtspiConnectionRouting {
public:
    // On the serving thread: connections libatspi sets up on this thread from now on go to `context`.
    static void routeThisThreadTo(GMainContext* context);
    // Whether libatspi's setup calls come through here (they do unless another definition of the symbol
    // comes first in the process's lookup order).
    static bool isRouting();
};

} // namespace OrvoKeyboardHelper
