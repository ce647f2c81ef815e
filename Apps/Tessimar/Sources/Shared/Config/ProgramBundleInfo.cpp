#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Config/ServiceOriginOverride.h>

namespace OrvoKeyboard::ProgramBundleInfo {

CommonKit::BundleInfo builtIn(Program program) {
    const QString mainApp = AppConfig::fallbackBundleId();
    return {program == Program::helper ? mainApp + QStringLiteral(".menubar") : mainApp,
            QStringLiteral(ORVO_VERSION),
            QStringLiteral(ORVO_BUILD_NUMBER),
            {{QStringLiteral("KeychainAccessGroup"), QStringLiteral(ORVO_KEYCHAIN_ACCESS_GROUP)}}};
}

CommonKit::BundleInfo forLaunch(Program program) {
    return ServiceOriginOverride::applied(builtIn(program));
}

} // namespace OrvoKeyboard::ProgramBundleInfo
