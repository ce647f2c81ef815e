#pragma once

#include <QString>

namespace CommonKit {

// A C++ symbol or type name as written in code ("CommonKit::URLError"); the raw name when the ABI cannot
// read it (a C symbol, a damaged name).
QString demangled(const char* symbol);

} // namespace CommonKit
