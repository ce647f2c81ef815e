#pragma once

#include <QString>

namespace OrvoKeyboard {

// What the build named about both programs (the CMake cache settings ORVO_VARIANT,
// ORVO_DISTRIBUTION_CHANNEL, ORVO_PRODUCT_ANALYTICS_KEY, ORVO_PRODUCT_ANALYTICS_HOST and
// ORVO_CRASH_REPORT_ADDRESS); an empty value names nothing.
struct ProgramBuildSettings {
    QString variant;             // "alpha", "beta", "production"
    QString distributionChannel; // "official"
    QString productAnalyticsKey;
    QString productAnalyticsHost;
    QString crashReportAddress;

    // The values this build was configured with.
    static ProgramBuildSettings configured();
};

} // namespace OrvoKeyboard
