#pragma once

namespace TessimarCore {

// What happens to a key event once an input source's handler has seen it.
enum class InputProcessingResult {
    passThrough, // the event goes on to the focused application
    block,       // the input source swallows it
};

} // namespace TessimarCore
