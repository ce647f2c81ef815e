#include <QDateTime>

#include <Models/CapabilityProbeDecider.h>
#include <Services/AccessibilityService.h>
#include <Services/FieldCapabilityProbe.h>

namespace OrvoKeyboardHelper::FieldCapabilityProbe {

CapabilityObservation observe(AccessibilityService& service, const AccessibleElement& element,
                              const QString& insertedText) {
    CapabilityObservation observation;
    if (const std::optional<QString> value = service.value(element)) {
        observation.axValueReadable = true;
        observation.axValueLength = value->size();
    }
    observation.axNumberOfCharacters = service.numberOfCharacters(element);
    std::tie(observation.strategy, observation.reason) = CapabilityProbeDecider::decide(
        observation.axValueLength, observation.axNumberOfCharacters, insertedText.size());
    observation.rangeReadWorked = true;
    observation.observedAt = QDateTime::currentDateTimeUtc();
    return observation;
}

} // namespace OrvoKeyboardHelper::FieldCapabilityProbe
