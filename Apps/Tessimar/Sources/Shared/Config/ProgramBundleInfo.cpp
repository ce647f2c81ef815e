#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBuildSettings.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Config/ServiceOriginOverride.h>

namespace OrvoKeyboard::ProgramBundleInfo {

CommonKit::BundleInfo builtIn(Program program) {
    return builtIn(program, ProgramBuildSettings::configured());
}

CommonKit::BundleInfo builtIn(Program program, const ProgramBuildSettings& settings) {
    const QString mainApp = AppConfig::fallbackBundleId();
    CommonKit::BundleInfo info{
        program == Program::helper ? mainApp + QStringLiteral(".menubar") : mainApp,
        QStringLiteral(ORVO_VERSION),
        QStringLiteral(ORVO_BUILD_NUMBER),
        {{QStringLiteral("KeychainAccessGroup"), QStringLiteral(ORVO_KEYCHAIN_ACCESS_GROUP)}}};
    // Only the main program checks for updates, and only with a feed.
    if (program == Program::mainApplication && !QStringLiteral(ORVO_UPDATE_FEED_URL).isEmpty())
        info.infoDictionary.insert(QStringLiteral("OrvoUpdateFeedURL"), QStringLiteral(ORVO_UPDATE_FEED_URL));
    const auto named = [&info](const char* key, const QString& value) {
        if (!value.isEmpty())
            info.infoDictionary.insert(QLatin1String(key), value);
    };
    named("AppVariant", settings.variant);
    named("OrvoDistributionChannel", settings.distributionChannel);
    named("OrvoProductAnalyticsKey", settings.productAnalyticsKey);
    named("OrvoProductAnalyticsHost", settings.productAnalyticsHost);
    named("OrvoCrashReportAddress", settings.crashReportAddress);
    return info;
}

CommonKit::BundleInfo forLaunch(Program program) {
    return ServiceOriginOverride::applied(builtIn(program));
}

} // namespace OrvoKeyboard::ProgramBundleInfo
