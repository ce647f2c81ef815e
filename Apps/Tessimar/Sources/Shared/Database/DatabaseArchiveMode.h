#pragma once

namespace OrvoKeyboard {

// Whether a store's files are copied or moved to their new names.
enum class DatabaseArchiveMode { copy, move };

} // namespace OrvoKeyboard
