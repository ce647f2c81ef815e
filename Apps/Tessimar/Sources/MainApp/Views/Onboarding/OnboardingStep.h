#pragma once

#include <AnalyticsKit/OnboardingStepID.h>

#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The onboarding's screens, the fixed order in which fifteen of them are shown, and what each shown
// position offers: a pure table that the router, the toolbar and the exposure record read.
namespace OnboardingSteps {
Q_NAMESPACE

// Declared in tag order; the tag is the raw value.
enum class OnboardingStep {
    welcome = 0,
    permissions = 1,
    micTest = 2,
    tryIntro = 3,
    shortcuts = 4,
    transcriptionList = 5,
    transcriptionEmail = 6,
    transcriptionEdit = 7,
    whisperIntro = 8,
    whisperPractice = 9,
    editModeIntro = 10,
    editModeRewrite = 11,
    translationShortcut = 12,
    editModeTranslate = 13,
    ready = 14,
    middleMouse = 15,
};
Q_ENUM_NS(OnboardingStep)

// Every step in declaration order.
const QList<OnboardingStep>& allCases();
// The step of a tag from 0 to 15; nothing otherwise.
std::optional<OnboardingStep> fromRawValue(int tag);
// The case name ("micTest"), the step name of the analytics events.
QString name(OnboardingStep step);
AnalyticsKit::OnboardingStepID analyticsID(OnboardingStep step);

// The shown steps in order; `transcriptionEmail` is routable but not among them.
const QList<OnboardingStep>& activeSteps();
int lastIndex();
// The shown step at `index`; `welcome` for an index outside the list.
OnboardingStep stepAt(int index);
// Whether the toolbar offers its skip button on the step.
bool offersSkip(OnboardingStep step);
// Whether the step is a practice screen, whose dictations the helper marks as practice.
bool isPractice(OnboardingStep step);
// The QML file of the step's view, relative to the onboarding's folder ("Steps/WelcomeStepView.qml").
QString viewFile(OnboardingStep step);

} // namespace OnboardingSteps

using OnboardingSteps::OnboardingStep;

} // namespace OrvoKeyboard
