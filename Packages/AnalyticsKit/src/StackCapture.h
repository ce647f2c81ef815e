#pragma once

#include <AnalyticsKit/CrashEvent.h>

#include <QList>
#include <QString>

namespace AnalyticsKit::detail::StackCapture {

struct LoadedModule {
    QString path;
    // The module's load bias: an address minus it is the module offset.
    quintptr base = 0;
    quintptr size = 0;
};

// The modules of this process; the program itself comes first, named by its real path.
QList<LoadedModule> loadedModules();

// The calling thread's stack below the caller's `skip` innermost frames, with module, offset, in-app
// mark and (where the module exports it) the demangled function name.
QList<CrashEvent::Frame> currentStack(int skip = 0);

// Names the functions of frames from an earlier run of this program, found by module and offset in the
// same modules as loaded now; frames of modules not loaded now keep no name.
void symbolize(QList<CrashEvent::Frame>& frames);

} // namespace AnalyticsKit::detail::StackCapture
