#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

// The application in front, as context collection and insertion see it.
struct FrontmostApplication {
    qint64 processIdentifier = 0;
    QString bundleIdentifier;
    // Empty when it has none.
    QString localizedName;
    // The display's time of the user's last press of the first pointer button into its window while it was
    // in front.
    std::optional<unsigned long> pointerPressedAt;

    // Reads the front application; main thread.
    using Provider = std::function<std::optional<FrontmostApplication>()>;
};

} // namespace OrvoKeyboardHelper
