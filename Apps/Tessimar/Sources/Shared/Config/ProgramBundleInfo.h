#pragma once

#include <CommonKit/BundleInfo.h>
#include <Shared/Config/ProgramBuildSettings.h>

namespace OrvoKeyboard {

// What each program knows about itself from its build: its identifier, version and build number, and in
// its information dictionary the keychain access group, the variant, distribution channel, analytics and
// crash-report settings the build named (plus what a development run's service-origin override adds).
namespace ProgramBundleInfo {

enum class Program { mainApplication, helper };

// The build's own values.
CommonKit::BundleInfo builtIn(Program program);
// The same with other build settings.
CommonKit::BundleInfo builtIn(Program program, const ProgramBuildSettings& settings);
// What the program sets with BundleInfo::setMain: the built-in values with the service-origin override
// of a development run applied.
CommonKit::BundleInfo forLaunch(Program program);

} // namespace ProgramBundleInfo
} // namespace OrvoKeyboard
