#pragma once

#include <TessimarCore/Models/HintType.h>

#include <QString>

#include <optional>

namespace TessimarCore {

// A hint as the overlay shows it; its texts are already localised.
struct HintContent {
    HintType type = HintType::onboardingReady;
    QString title;
    std::optional<QString> description;
    // The trigger shortcut's label as given ("fn"), drawn as a key cap.
    std::optional<QString> shortcutKey;

    friend bool operator==(const HintContent&, const HintContent&) = default;
};

} // namespace TessimarCore
