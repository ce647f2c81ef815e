#pragma once

#include <QString>

#include <optional>

namespace CommonKit {

enum class LogLevel { debug = 0, info = 1, warning = 2, error = 3 };

// The level of a raw value; nothing outside 0 to 3.
std::optional<LogLevel> logLevelFromRawValue(int rawValue);

// "debug", "info", "warning" or "error".
QString logLevelName(LogLevel level);

} // namespace CommonKit
