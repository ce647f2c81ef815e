#pragma once

#include <QString>

namespace OrvoKeyboardHelper {

// Whether a paste can work in the focused field, and why.
struct PasteFallbackDecision {
    bool allowsPaste = false;
    QString reason;

    friend bool operator==(const PasteFallbackDecision&, const PasteFallbackDecision&) = default;
};

} // namespace OrvoKeyboardHelper
