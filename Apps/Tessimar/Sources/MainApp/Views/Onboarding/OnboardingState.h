#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>
#include <AnalyticsKit/OnboardingObservation.h>

#include <QList>
#include <QObject>

namespace OrvoKeyboard {

// One onboarding run: the index of the shown step in the active order and the record of which steps were
// already reported to analytics. Its owner (the main window's root or the onboarding window) keeps it
// across appearances of the onboarding view, so a second view over the same state starts at the first
// step again without reporting a second start. The breadcrumb and the progress bar read it. Main thread.
class OnboardingState : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentStep READ currentStep WRITE setCurrentStep NOTIFY currentStepChanged)
    // The breadcrumb's group: min(currentStep, 3).
    Q_PROPERTY(int currentGroup READ currentGroup NOTIFY currentStepChanged)
    // currentStep / 14, not clamped.
    Q_PROPERTY(double progress READ progress NOTIFY currentStepChanged)

public:
    using QObject::QObject;

    int currentStep() const { return m_currentStep; }
    // Setting the value it has notifies nobody.
    void setCurrentStep(int step);
    int currentGroup() const;
    double progress() const;

    const AnalyticsKit::OnboardingObservation& analyticsObservation() const { return m_analyticsObservation; }
    // Records that the step is shown; the events to send, in order.
    QList<AnalyticsKit::AnalyticsEvent> visit(int step, const QString& stepName,
                                              AnalyticsKit::OnboardingStepID stepID);

Q_SIGNALS:
    void currentStepChanged();

private:
    int m_currentStep = 0;
    AnalyticsKit::OnboardingObservation m_analyticsObservation;
};

} // namespace OrvoKeyboard
