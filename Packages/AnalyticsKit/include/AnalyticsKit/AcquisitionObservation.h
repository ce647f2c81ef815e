#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>
#include <CommonSettings/UserDefaults.h>

#include <optional>

namespace AnalyticsKit {

// The one-time first-open observation of the main program.
namespace AcquisitionObservation {

// The marker key in the program's own defaults.
inline constexpr char firstObservedOpenKey[] = "OrvoKeyboard.analytics.firstObservedOpen.v1";

// "app_first_open" the first time it runs against `defaults`, and nothing afterwards. The marker is
// consumed even when analytics is off, so a later launch with analytics on does not report it.
std::optional<AnalyticsEvent> firstOpen(CommonSettings::UserDefaults& defaults, bool enabled);

} // namespace AcquisitionObservation
} // namespace AnalyticsKit
