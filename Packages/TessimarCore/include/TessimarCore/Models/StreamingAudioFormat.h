#pragma once

namespace TessimarCore {

// The audio encoding of the streaming speech wire protocol.
enum class StreamingAudioFormat { oggOpus, pcm };

} // namespace TessimarCore
