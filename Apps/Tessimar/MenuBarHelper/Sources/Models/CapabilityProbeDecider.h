#pragma once

#include <QString>

#include <Models/InsertionStrategy.h>
#include <optional>
#include <utility>

namespace OrvoKeyboardHelper::CapabilityProbeDecider {

// From the field's readable value length and character count and the inserted text's length (all UTF-16
// code units): can the whole value be searched for the text, or only the text around the cursor?
std::pair<InsertionStrategy, QString> decide(std::optional<qint64> fullLength,
                                             std::optional<qint64> numberOfCharacters, qint64 insertedLength);

} // namespace OrvoKeyboardHelper::CapabilityProbeDecider
