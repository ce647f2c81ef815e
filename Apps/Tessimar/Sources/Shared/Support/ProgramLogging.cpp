#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/ProgramLogging.h>

namespace OrvoKeyboard::ProgramLogging {

void configure() {
    const bool alpha = AppConfig::variant() == QLatin1String("alpha");
    CommonKit::LogKit& log = CommonKit::LogKit::shared();
    log.setPrivacyMode(alpha ? CommonKit::LogPrivacyMode::developer : CommonKit::LogPrivacyMode::production);
    log.setDeveloperFileLoggingAuthorized(alpha);
    log.setMinimumLevel(CommonKit::LogLevel::warning);
}

} // namespace OrvoKeyboard::ProgramLogging
