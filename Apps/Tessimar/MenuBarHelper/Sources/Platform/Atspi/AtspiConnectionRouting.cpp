#include <Platform/Atspi/AtspiConnectionRouting.h>

#undef signals
#include <atomic>
#include <atspi/atspi.h>
#include <dlfcn.h>

namespace OrvoKeyboardHelper {
namespace {

thread_local GMainContext* routedContext = nullptr;
std::atomic<bool> routing{false};

} // namespace

void AtspiConnectionRouting::routeThisThreadTo(GMainContext* context) {
    routedContext = context;
}

bool AtspiConnectionRouting::isRouting() {
    return routing.load();
}

} // namespace OrvoKeyboardHelper

// Takes the place of libatspi's own definition (exported from the programs for that, see CMakeLists.txt),
// which it calls with the default context (or none, which means the same).
extern "C" void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection, GMainContext* context) {
    using Setup = void (*)(DBusConnection*, GMainContext*);
    static const auto libatspiSetup =
        reinterpret_cast<Setup>(dlsym(RTLD_NEXT, "atspi_dbus_connection_setup_with_g_main"));
    OrvoKeyboardHelper::routing.store(true);
    GMainContext* serving = OrvoKeyboardHelper::routedContext;
    if (serving && (!context || context == g_main_context_default()))
        context = serving;
    if (libatspiSetup)
        libatspiSetup(connection, context);
}
