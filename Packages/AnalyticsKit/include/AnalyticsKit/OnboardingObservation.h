#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>

#include <QList>
#include <QString>

namespace AnalyticsKit {

// Turns "the user now sees this onboarding step" into the events to send: "onboarding_started" once,
// then one "onboarding_step_viewed" per change of step (only immediate repeats are suppressed).
struct OnboardingObservation {
    bool hasStarted = false;
    // Raw value of the last step a view event was produced for; empty before the first one.
    QString lastStepID;

    // The events to send, in order; possibly none.
    QList<AnalyticsEvent> visit(int step, const QString& stepName, OnboardingStepID stepID);
};

} // namespace AnalyticsKit
