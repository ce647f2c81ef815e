#include <MainApp/Services/BusKeyDetectionTransport.h>
#include <MainApp/Views/Onboarding/OnboardingPermissions.h>
#include <MainApp/Views/Onboarding/OnboardingStepModels.h>
#include <MainApp/Views/Onboarding/Steps/IntroCardModel.h>
#include <MainApp/Views/Onboarding/Steps/MicTestStepModel.h>
#include <MainApp/Views/Onboarding/Steps/MiddleMouseStepModel.h>
#include <MainApp/Views/Onboarding/Steps/PracticeStepModel.h>
#include <MainApp/Views/Onboarding/Steps/ReadyStepModel.h>
#include <MainApp/Views/Onboarding/Steps/ShortcutStepModel.h>

namespace OrvoKeyboard::OnboardingStepModels {

namespace {

QObject* shortcutStep(const ShortcutStepParameters& parameters, const Collaborators& collaborators,
                      QObject* parent) {
    ShortcutStepModel::Collaborators step;
    step.mode = collaborators.mode.value_or(AppRuntime::mode());
    step.suiteName = collaborators.suiteName;
    step.channel = collaborators.channel;
    step.keyDetection = collaborators.keyDetection;
    if (!step.keyDetection.transport && collaborators.channel && step.mode != AppRuntime::Mode::preview)
        step.keyDetection.transport = std::make_shared<BusKeyDetectionTransport>(*collaborators.channel);
    step.recorderSleep = collaborators.recorderSleep;
    return new ShortcutStepModel(parameters, std::move(step), parent);
}

} // namespace

QObject* make(OnboardingStep step, const Collaborators& collaborators, OnboardingPermissions& permissions,
              QObject* parent) {
    switch (step) {
    case OnboardingStep::micTest: {
        MicTestStepModel::Collaborators micTest{collaborators.monitor, collaborators.microphoneRow,
                                                collaborators.sharedDefaults};
        if (!micTest.monitor.mode)
            micTest.monitor.mode = collaborators.mode;
        return new MicTestStepModel(std::move(micTest), parent);
    }
    case OnboardingStep::shortcuts:
        return shortcutStep(ShortcutStepParameters::voiceInput(), collaborators, parent);
    case OnboardingStep::translationShortcut:
        return shortcutStep(ShortcutStepParameters::translation(), collaborators, parent);
    case OnboardingStep::middleMouse:
        return new MiddleMouseStepModel({collaborators.suiteName, collaborators.channel}, permissions,
                                        parent);
    case OnboardingStep::ready:
        return new ReadyStepModel({collaborators.suiteName, collaborators.sharedDefaults}, parent);
    default:
        if (const PracticeScreen* screen = PracticeScreen::forStep(step))
            return new PracticeStepModel(
                *screen, {collaborators.channel, collaborators.suiteName, collaborators.sharedDefaults},
                parent);
        if (const IntroCardModel::Card* card = IntroCardModel::forStep(step))
            return new IntroCardModel(*card, parent);
        return nullptr;
    }
}

} // namespace OrvoKeyboard::OnboardingStepModels
