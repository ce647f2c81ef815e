#include <AnalyticsKit/OnboardingObservation.h>

namespace AnalyticsKit {

QList<AnalyticsEvent> OnboardingObservation::visit(int step, const QString& stepName,
                                                   OnboardingStepID stepID) {
    QList<AnalyticsEvent> events;
    if (!hasStarted) {
        hasStarted = true;
        events.append(AnalyticsEvent::onboardingStarted());
    }
    const QString stepRawValue = rawValue(stepID);
    if (lastStepID == stepRawValue)
        return events;
    lastStepID = stepRawValue;
    events.append(AnalyticsEvent::onboardingStepViewed(step, stepName, stepID));
    return events;
}

} // namespace AnalyticsKit
