#include "ViewResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares a function and cannot stand inside a namespace.
static bool initialiseViewResources() {
    Q_INIT_RESOURCE(TessimarCoreViews);
    return true;
}

namespace TessimarCore {

void ensureViewResources() {
    [[maybe_unused]] static const bool initialised = initialiseViewResources();
}

} // namespace TessimarCore
