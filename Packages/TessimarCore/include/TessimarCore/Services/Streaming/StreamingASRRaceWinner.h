#pragma once

namespace TessimarCore {

// Which side produced a stop result.
enum class StreamingASRRaceWinner { streaming, httpFallback };

} // namespace TessimarCore
