#pragma once

#include <TestSupport/AccessibleApplication.h>

#include <QList>

#include <optional>

namespace TestSupport {

// This process's accessibility tree as a screen reader reads it over the harness's AT-SPI bus, depth
// first, once the process's application is registered there; nothing when it could not be read within
// `milliseconds`. A program of its own reads it while this thread's event loop runs: the accessibility
// bridge answers on this thread, so a read from here would wait for itself. Main thread.
std::optional<QList<AccessibleApplication::Node>> readOwnAccessibleTree(int milliseconds = 30000);

} // namespace TestSupport
