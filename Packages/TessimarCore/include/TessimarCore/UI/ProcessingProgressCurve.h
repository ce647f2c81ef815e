#pragma once

namespace TessimarCore::ProcessingProgressCurve {

// The fill of the processing indicator, in percent, for the seconds since processing began: fast at
// first, then slower, and never past 99.
double progress(double elapsedSeconds);

} // namespace TessimarCore::ProcessingProgressCurve
