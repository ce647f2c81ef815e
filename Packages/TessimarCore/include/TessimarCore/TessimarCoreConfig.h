#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// The core package's configuration hook: the application group whose defaults suite core types use
// when they are given none. Neither program configures it; they pass their shared suite explicitly.
class TessimarCoreConfig {
public:
    static void configure(const QString& appGroupId);
    static std::optional<QString> appGroupId();
    static void setAppGroupId(std::optional<QString> appGroupId);

    // The program's standard defaults (not owned: they live for the process).
    static std::shared_ptr<CommonSettings::UserDefaults> standardDefaults();
    // The named suite, or the standard defaults when it cannot be opened.
    static std::shared_ptr<CommonSettings::UserDefaults> suiteOrStandard(const QString& name);
    // The configured group's suite, or the standard defaults when none is configured or it cannot be
    // opened.
    static std::shared_ptr<CommonSettings::UserDefaults> defaults();
};

} // namespace TessimarCore
