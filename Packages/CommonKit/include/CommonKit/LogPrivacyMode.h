#pragma once

namespace CommonKit {

// How much of a message may leave the process: everything (developer) or only sanitised warnings and
// errors without source locations (production).
enum class LogPrivacyMode { developer, production };

} // namespace CommonKit
