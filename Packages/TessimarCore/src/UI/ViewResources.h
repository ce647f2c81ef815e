#pragma once

namespace TessimarCore {

// Registers the library's QML views (qrc:/TessimarCore/...) once per process. A static library's
// resources are not linked in unless something asks for them, so every view model calls this.
void ensureViewResources();

} // namespace TessimarCore
