#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingStep.h>
#include <algorithm>

namespace OrvoKeyboard {

void OnboardingState::setCurrentStep(int step) {
    if (step == m_currentStep)
        return;
    m_currentStep = step;
    Q_EMIT currentStepChanged();
}

int OnboardingState::currentGroup() const {
    return std::min(m_currentStep, 3);
}

double OnboardingState::progress() const {
    return double(m_currentStep) / double(OnboardingSteps::lastIndex());
}

QList<AnalyticsKit::AnalyticsEvent> OnboardingState::visit(int step, const QString& stepName,
                                                           AnalyticsKit::OnboardingStepID stepID) {
    return m_analyticsObservation.visit(step, stepName, stepID);
}

} // namespace OrvoKeyboard
