#pragma once

#include <Models/OverlayErrorPromptContent.h>

namespace OrvoKeyboardHelper {

// The error prompt's size, measured in advance so that the panel's click region and the card agree: a
// title of at most two lines beside the close button, a description of at most three, and the action row.
struct OverlayErrorPromptLayout {
    explicit OverlayErrorPromptLayout(const OverlayErrorPromptContent& content);

    double width = 320;
    double height = 0;
    // At least 24.
    double titleHeight = 24;
    // 0 without a description.
    double descriptionHeight = 0;
};

} // namespace OrvoKeyboardHelper
