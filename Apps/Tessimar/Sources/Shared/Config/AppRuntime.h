#pragma once

namespace OrvoKeyboard {

// Whether the main program runs for real, as a design preview, or inside a unit-test program, so that
// start-up work with effects outside the process can be skipped when it does not run for real.
namespace AppRuntime {

enum class Mode { live, preview, unitTest };

// The environment variable "ORVO_RUNNING_FOR_PREVIEWS" is exactly "1", or the bundle identifier ends in
// ".preview".
bool isPreview();
// preview first; then unitTest when "ORVO_UNIT_TEST" is set (any value); live otherwise.
Mode mode();

} // namespace AppRuntime
} // namespace OrvoKeyboard
