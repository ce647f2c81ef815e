#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// The language, script and region of a locale exactly as its identifier names them (no likely subtags
// filled in): language and script lower-cased, region upper-cased.
struct LocaleParts {
    std::optional<QString> language;
    std::optional<QString> script;
    std::optional<QString> region;

    // From "zh-Hant-HK", "zh_TW", "en_GB.UTF-8@euro" and the like; the C and POSIX locales name nothing.
    static LocaleParts fromIdentifier(const QString& identifier);
    // The process locale, as the locale environment (LC_ALL, LC_MESSAGES, LANG) names it.
    static LocaleParts current();

    friend bool operator==(const LocaleParts&, const LocaleParts&) = default;
};

} // namespace TessimarCore
