#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Config/ServiceOriginOverride.h>

namespace OrvoKeyboard::ProgramBundleInfo {

CommonKit::BundleInfo builtIn(Program program) {
    const QString mainApp = AppConfig::fallbackBundleId();
    CommonKit::BundleInfo info{
        program == Program::helper ? mainApp + QStringLiteral(".menubar") : mainApp,
        QStringLiteral(ORVO_VERSION),
        QStringLiteral(ORVO_BUILD_NUMBER),
        {{QStringLiteral("KeychainAccessGroup"), QStringLiteral(ORVO_KEYCHAIN_ACCESS_GROUP)}}};
    // Only the main program checks for updates, and only with a feed.
    if (program == Program::mainApplication && !QStringLiteral(ORVO_UPDATE_FEED_URL).isEmpty())
        info.infoDictionary.insert(QStringLiteral("OrvoUpdateFeedURL"), QStringLiteral(ORVO_UPDATE_FEED_URL));
    return info;
}

CommonKit::BundleInfo forLaunch(Program program) {
    return ServiceOriginOverride::applied(builtIn(program));
}

} // namespace OrvoKeyboard::ProgramBundleInfo
