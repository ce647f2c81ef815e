#include <AnalyticsKit/AcquisitionObservation.h>
#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/ProductAnalyticsProvider.h>
#include <CommonKit/BundleInfo.h>
#include <Shared/Analytics/AnalyticsStartup.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Config/InternationalRouting.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>

namespace OrvoKeyboard::AnalyticsStartup {
namespace {

const QString platform = QStringLiteral("macos");

QString buildSetting(const char* key) {
    const QVariant value = CommonKit::BundleInfo::main().infoDictionary.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString orFallback(const QString& value, const char* fallback) {
    return value.isEmpty() ? QLatin1String(fallback) : value;
}

QString distributionChannel() {
    return AppConfig::rawValue(AppConfig::distributionChannel());
}

// The switch is on unless the program's own defaults hold the bool false.
bool storedAnalyticsSwitch() {
    const QVariant stored =
        AppConfig::standardDefaults()->object(QStringLiteral("OrvoKeyboard.analyticsEnabled"));
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : true;
}

} // namespace

AnalyticsKit::AnalyticsPrivacyPolicy privacyPolicy() {
    return AppConfig::isAlpha() ? AnalyticsKit::AnalyticsPrivacyPolicy::developer
                                : AnalyticsKit::AnalyticsPrivacyPolicy::production;
}

void configureAnalytics(Program program, std::shared_ptr<AnalyticsKit::ProductAnalyticsClient> client) {
    AnalyticsKit::Analytics& analytics = AnalyticsKit::Analytics::shared();
    analytics.configure({std::make_shared<AnalyticsKit::ProductAnalyticsProvider>(
        buildSetting("OrvoProductAnalyticsKey"), buildSetting("OrvoProductAnalyticsHost"), privacyPolicy(),
        std::move(client))});
    analytics.setEnabled(storedAnalyticsSwitch());

    QVariantMap superProperties{{QStringLiteral("platform"), platform}};
    if (program == Program::mainApplication)
        superProperties.insert(QStringLiteral("distribution_channel"), distributionChannel());
    analytics.registerSuperProperties(superProperties);

    if (program == Program::mainApplication && AppRuntime::mode() != AppRuntime::Mode::unitTest) {
        if (auto firstOpen = AnalyticsKit::AcquisitionObservation::firstOpen(*AppConfig::standardDefaults(),
                                                                             analytics.isAnalyticsEnabled()))
            analytics.track(*firstOpen);
    }

    const QString appVersion = orFallback(CommonKit::BundleInfo::main().shortVersion, "unknown");
    if (program == Program::mainApplication) {
        analytics.setUserProperties({{QStringLiteral("platform"), platform},
                                     {QStringLiteral("app_variant"), AppConfig::variant()},
                                     {QStringLiteral("distribution_channel"), distributionChannel()},
                                     {QStringLiteral("app_version"), appVersion}});
    } else {
        analytics.setUserProperty(platform, QStringLiteral("platform"));
        analytics.setUserProperty(AppConfig::variant(), QStringLiteral("app_variant"));
        analytics.setUserProperty(distributionChannel(), QStringLiteral("distribution_channel"));
        analytics.setUserProperty(appVersion, QStringLiteral("app_version"));
    }

    InternationalRouting::setFeatureFlagReader([](const QString& flag) {
        return AnalyticsKit::Analytics::shared().featureFlag(flag).value_or(QVariant());
    });
    TessimarCore::StreamingASROption::setInternationalRoutingEnabledProvider(
        [] { return InternationalRouting::isEnabled(); });
}

AnalyticsKit::CrashReporter::Configuration crashReporterConfiguration() {
    const CommonKit::BundleInfo& bundle = CommonKit::BundleInfo::main();
    const QString version = orFallback(bundle.shortVersion, "0.0.0");
    const QString build = orFallback(bundle.buildNumber, "1");
    AnalyticsKit::CrashReporter::Configuration configuration;
    configuration.dsn = buildSetting("OrvoCrashReportAddress");
    configuration.environment = AppConfig::variant();
    configuration.release = orFallback(bundle.identifier.value_or(QString()), "unknown") + QLatin1Char('@') +
                            version + QLatin1Char('+') + build;
    configuration.dist = build;
    configuration.platform = platform;
    configuration.appVariant = AppConfig::variant();
    configuration.appVersion = version;
    configuration.buildType = distributionChannel();
    configuration.privacyPolicy = privacyPolicy();
    return configuration;
}

void configureCrashReporter(Program program) {
    AnalyticsKit::CrashReporter::shared().configure(crashReporterConfiguration());
    if (program != Program::helper)
        return;
    using Diagnostics = TessimarCore::RecordingStopDiagnostics;
    Diagnostics::setOnEvent([](const Diagnostics::Event& event) {
        AnalyticsKit::CrashReporter::shared().addBreadcrumb(
            QStringLiteral("voice_pipeline"), QStringLiteral("recording_stop_phase"),
            AnalyticsKit::CrashEvent::Level::info,
            QVariantMap{{QStringLiteral("stage"), Diagnostics::rawValue(event.phase)},
                        {QStringLiteral("outcome"), Diagnostics::rawValue(event.boundary)}});
    });
}

} // namespace OrvoKeyboard::AnalyticsStartup
