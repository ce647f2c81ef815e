#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The raw inspection's verdict on the package cache store file.
struct CacheStoreInspection {
    enum class Kind { missing, valid, unreadable };
    Kind kind = Kind::missing;
    // SQLite's text, for an unreadable store.
    QString message;
};

} // namespace OrvoKeyboard
