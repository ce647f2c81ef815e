#pragma once

namespace TessimarCore {

// Whether an output's mute can be set.
enum class RecordingOutputMuteCapability { supported, unsupported, unknown };

} // namespace TessimarCore
