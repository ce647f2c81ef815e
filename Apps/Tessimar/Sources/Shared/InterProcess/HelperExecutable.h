#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// Where the main program finds the helper it launches: beside its own executable (a build tree, or an
// installation that keeps both in one folder), else in the package's libexec folder where the
// installation puts it. A program that is not the main program (a test program) has nothing beside it to
// find. In unit-test mode only the test setting's path counts (development builds only; release builds
// find nothing then). A place counts when it holds a regular, executable file.
namespace HelperExecutable {

// The environment variable of the test setting.
inline constexpr const char* testSettingVariable = "ORVO_HELPER_EXECUTABLE";

struct Location {
    // The absolute path of the executable.
    QString path;
    // Where it was found, for log lines: "Beside", "Libexec" or "TestSetting".
    QString label;
};

std::optional<Location> find();

// The installation's place, from the running main program's folder: "<libexec>/orvokeyboard/<helper
// executable name>" of the same installation.
QString installedPath();

} // namespace HelperExecutable
} // namespace OrvoKeyboard
