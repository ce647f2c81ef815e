#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/ASRProviderOption.h>
#include <TessimarCore/Services/KeyboardSession/OrvoEchoWebSearchToggle.h>

namespace TessimarCore {
namespace {

std::shared_ptr<CommonSettings::UserDefaults>
orShared(std::shared_ptr<CommonSettings::UserDefaults> defaults) {
    return defaults ? std::move(defaults) : OrvoEchoWebSearchToggle::sharedUserDefaults();
}

} // namespace

std::shared_ptr<CommonSettings::UserDefaults> OrvoEchoWebSearchToggle::sharedUserDefaults() {
    return ASRProviderOption::sharedUserDefaults();
}

OrvoEchoWebSearchMode
OrvoEchoWebSearchToggle::storedMode(std::shared_ptr<CommonSettings::UserDefaults> defaults) {
    const std::optional<QString> stored = orShared(std::move(defaults))->string(QLatin1String(modeKey));
    if (!stored)
        return defaultMode;
    // Unlike a record's mode, an unknown stored text falls back to the default, not to `disabled`.
    return OrvoEchoWebSearchModes::fromRawValue(*stored).value_or(defaultMode);
}

bool OrvoEchoWebSearchToggle::isFieldEnabled(std::shared_ptr<CommonSettings::UserDefaults> defaults) {
    if (!isAlphaBuild)
        return false;
    const std::shared_ptr<CommonSettings::UserDefaults> suite = orShared(std::move(defaults));
    return suite->contains(QLatin1String(fieldEnabledKey)) ? suite->boolValue(QLatin1String(fieldEnabledKey))
                                                           : defaultFieldEnabled;
}

std::optional<OrvoEchoWebSearchMode>
OrvoEchoWebSearchToggle::mode(bool isFieldEnabled, OrvoEchoWebSearchMode mode, bool isAlphaBuild) {
    if (!isAlphaBuild)
        return OrvoEchoWebSearchMode::automatic;
    return isFieldEnabled ? std::optional(mode) : std::nullopt;
}

std::optional<OrvoEchoWebSearchMode>
OrvoEchoWebSearchToggle::resolvedMode(std::shared_ptr<CommonSettings::UserDefaults> defaults) {
    const std::shared_ptr<CommonSettings::UserDefaults> suite = orShared(std::move(defaults));
    return mode(isFieldEnabled(suite), storedMode(suite), isAlphaBuild);
}

} // namespace TessimarCore
