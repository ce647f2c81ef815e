#pragma once

#include <AnalyticsKit/CrashReporter.h>

// The crash reporter's configuration in the crash report tests and in the program they crash.
inline AnalyticsKit::CrashReporter::Configuration crashTestConfiguration(
    const QString& dsn, const QString& reportsDirectory,
    AnalyticsKit::AnalyticsPrivacyPolicy policy = AnalyticsKit::AnalyticsPrivacyPolicy::production) {
    AnalyticsKit::CrashReporter::Configuration configuration;
    configuration.dsn = dsn;
    configuration.environment = QStringLiteral("official");
    configuration.release = QStringLiteral("app.orvokeyboard.test@1.0.0+7");
    configuration.dist = QStringLiteral("7");
    configuration.platform = QStringLiteral("macos");
    configuration.appVariant = QStringLiteral("official");
    configuration.appVersion = QStringLiteral("1.0.0");
    configuration.buildType = QStringLiteral("official");
    configuration.privacyPolicy = policy;
    configuration.reportsDirectory = reportsDirectory;
    return configuration;
}
