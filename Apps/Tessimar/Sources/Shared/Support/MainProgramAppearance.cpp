#include <CommonSettings/AppearanceState.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/MainProgramAppearance.h>

namespace OrvoKeyboard::MainProgramAppearance {

std::optional<CommonSettings::ColorScheme> preference() {
    const std::shared_ptr<CommonSettings::UserDefaults> mainProgram =
        CommonSettings::UserDefaults::suite(AppConfig::mainAppBundleId());
    if (!mainProgram)
        return std::nullopt;
    // The main program writes it; what this process read before may be stale.
    mainProgram->synchronize();
    return CommonSettings::AppearanceState::preferenceFromAppearance(
        mainProgram->string(key).value_or(QString()));
}

} // namespace OrvoKeyboard::MainProgramAppearance
