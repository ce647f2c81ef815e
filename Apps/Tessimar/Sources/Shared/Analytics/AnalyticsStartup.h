#pragma once

#include <AnalyticsKit/AnalyticsPrivacyPolicy.h>
#include <AnalyticsKit/CrashReporter.h>
#include <AnalyticsKit/ProductAnalyticsClient.h>

#include <memory>

namespace OrvoKeyboard {

// How both programs set up product analytics and crash reports at start-up. The project key, the
// analytics service address and the crash-report address are build settings of the information
// dictionary ("OrvoProductAnalyticsKey", "OrvoProductAnalyticsHost", "OrvoCrashReportAddress"); without
// them nothing is sent.
namespace AnalyticsStartup {

enum class Program { mainApplication, helper };

// Developer in the "alpha" variant, production otherwise.
AnalyticsKit::AnalyticsPrivacyPolicy privacyPolicy();

// Configures the shared facade with the product-analytics back end, applies the program's own opt-out
// switch ("OrvoKeyboard.analyticsEnabled" in its standard defaults), registers the super and user
// properties, reports the first open (main program, not under unit tests) and lets the international-
// routing switch read its feature flag. `client` stands in for the process-wide analytics client.
void configureAnalytics(Program program, std::shared_ptr<AnalyticsKit::ProductAnalyticsClient> client = {});

// The crash reporter's configuration, the same in both programs.
AnalyticsKit::CrashReporter::Configuration crashReporterConfiguration();
// Configures the shared crash reporter; the helper also reports each step of a recording's stop as a
// breadcrumb.
void configureCrashReporter(Program program);

} // namespace AnalyticsStartup
} // namespace OrvoKeyboard
