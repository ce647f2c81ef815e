#include <CommonKit/LogCategory.h>
#include <CommonKit/LogLevel.h>

namespace CommonKit {

std::optional<LogLevel> logLevelFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return static_cast<LogLevel>(rawValue);
}

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warning:
        return QStringLiteral("warning");
    case LogLevel::error:
        return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

const LogCategory& LogCategory::app() {
    static const LogCategory category{QStringLiteral("App")};
    return category;
}
const LogCategory& LogCategory::network() {
    static const LogCategory category{QStringLiteral("Network")};
    return category;
}
const LogCategory& LogCategory::database() {
    static const LogCategory category{QStringLiteral("Database")};
    return category;
}
const LogCategory& LogCategory::ui() {
    static const LogCategory category{QStringLiteral("UI")};
    return category;
}
const LogCategory& LogCategory::auth() {
    static const LogCategory category{QStringLiteral("Auth")};
    return category;
}
const LogCategory& LogCategory::analytics() {
    static const LogCategory category{QStringLiteral("Analytics")};
    return category;
}

} // namespace CommonKit
