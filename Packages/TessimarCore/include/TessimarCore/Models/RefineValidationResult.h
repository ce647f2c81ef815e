#pragma once

#include <TessimarCore/Models/RefineValidationReason.h>

#include <QString>

namespace TessimarCore {

// The outcome of checking a refined text: the text to insert, or a rejection (always with empty text).
struct RefineValidationResult {
    QString text;
    bool rejected = false;
    RefineValidationReason reason = RefineValidationReason::accepted;

    friend bool operator==(const RefineValidationResult&, const RefineValidationResult&) = default;
};

} // namespace TessimarCore
