#pragma once

#include <TessimarCore/Models/OrvoEcho/OrvoEchoWebSearchMode.h>

#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// Which web-search mode an assistant reply asks for: the mode stored in the shared option settings,
// combined with this build's switch. Only a build whose `isAlphaBuild` is true lets a stored mode take
// effect; this one asks for `automatic` whatever is stored. Nothing here writes a setting.
class OrvoEchoWebSearchToggle {
public:
    static constexpr const char* modeKey = "OrvoKeyboard.OrvoEcho.WebSearchMode";
    static constexpr const char* fieldEnabledKey = "OrvoKeyboard.OrvoEcho.WebSearchFieldEnabled";
    static constexpr OrvoEchoWebSearchMode defaultMode = OrvoEchoWebSearchMode::automatic;
    static constexpr bool defaultFieldEnabled = true;
    // The toggle's own build switch (the core package cannot read the programs' configuration).
    static constexpr bool isAlphaBuild = false;

    // ASRProviderOption::sharedUserDefaults(), which the programs point at their application group's suite.
    static std::shared_ptr<CommonSettings::UserDefaults> sharedUserDefaults();

    // "none", "auto" or "required" exactly; anything else, or nothing, is `automatic`. `defaults` falls back
    // to sharedUserDefaults().
    static OrvoEchoWebSearchMode storedMode(std::shared_ptr<CommonSettings::UserDefaults> defaults = {});
    // False in a build that is not an alpha build, without reading the setting.
    static bool isFieldEnabled(std::shared_ptr<CommonSettings::UserDefaults> defaults = {});
    // Not an alpha build: `automatic`. An alpha build: `mode` with the switch on, nothing with it off.
    static std::optional<OrvoEchoWebSearchMode> mode(bool isFieldEnabled, OrvoEchoWebSearchMode mode,
                                                     bool isAlphaBuild);
    static std::optional<OrvoEchoWebSearchMode>
    resolvedMode(std::shared_ptr<CommonSettings::UserDefaults> defaults = {});
};

} // namespace TessimarCore
