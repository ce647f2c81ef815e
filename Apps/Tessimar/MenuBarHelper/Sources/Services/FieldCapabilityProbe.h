#pragma once

#include <QString>

#include <Models/CapabilityObservation.h>
#include <Services/AccessibleElement.h>

namespace OrvoKeyboardHelper {

class AccessibilityService;

// Right after an accessibility insertion: how much of the field's text reads back, and so how later
// insertions into the same field can be checked.
namespace FieldCapabilityProbe {

// On the service's thread.
CapabilityObservation observe(AccessibilityService& service, const AccessibleElement& element,
                              const QString& insertedText);

} // namespace FieldCapabilityProbe
} // namespace OrvoKeyboardHelper
