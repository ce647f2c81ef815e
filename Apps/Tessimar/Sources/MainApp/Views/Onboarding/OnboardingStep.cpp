#include <QMetaEnum>

#include <MainApp/Views/Onboarding/OnboardingStep.h>

namespace OrvoKeyboard::OnboardingSteps {

using AnalyticsKit::OnboardingStepID;

const QList<OnboardingStep>& allCases() {
    static const QList<OnboardingStep> steps = [] {
        QList<OnboardingStep> all;
        for (int tag = 0; tag <= int(OnboardingStep::middleMouse); ++tag)
            all.append(OnboardingStep(tag));
        return all;
    }();
    return steps;
}

std::optional<OnboardingStep> fromRawValue(int tag) {
    if (tag < 0 || tag > int(OnboardingStep::middleMouse))
        return std::nullopt;
    return OnboardingStep(tag);
}

QString name(OnboardingStep step) {
    return QString::fromLatin1(QMetaEnum::fromType<OnboardingStep>().valueToKey(int(step)));
}

OnboardingStepID analyticsID(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::welcome:
        return OnboardingStepID::welcome;
    case OnboardingStep::permissions:
        return OnboardingStepID::permissions;
    case OnboardingStep::micTest:
        return OnboardingStepID::micTest;
    case OnboardingStep::tryIntro:
        return OnboardingStepID::tryIntro;
    case OnboardingStep::shortcuts:
        return OnboardingStepID::shortcuts;
    case OnboardingStep::transcriptionList:
        return OnboardingStepID::transcriptionList;
    case OnboardingStep::transcriptionEmail:
        return OnboardingStepID::transcriptionEmail;
    case OnboardingStep::transcriptionEdit:
        return OnboardingStepID::transcriptionEdit;
    case OnboardingStep::whisperIntro:
        return OnboardingStepID::whisperIntro;
    case OnboardingStep::whisperPractice:
        return OnboardingStepID::whisperPractice;
    case OnboardingStep::editModeIntro:
        return OnboardingStepID::editModeIntro;
    case OnboardingStep::editModeRewrite:
        return OnboardingStepID::editModeRewrite;
    case OnboardingStep::translationShortcut:
        return OnboardingStepID::translationShortcut;
    case OnboardingStep::editModeTranslate:
        return OnboardingStepID::editModeTranslate;
    case OnboardingStep::ready:
        return OnboardingStepID::ready;
    case OnboardingStep::middleMouse:
        return OnboardingStepID::middleMouse;
    }
    return OnboardingStepID::welcome;
}

const QList<OnboardingStep>& activeSteps() {
    static const QList<OnboardingStep> steps{
        OnboardingStep::welcome,
        OnboardingStep::permissions,
        OnboardingStep::micTest,
        OnboardingStep::tryIntro,
        OnboardingStep::shortcuts,
        OnboardingStep::middleMouse,
        OnboardingStep::transcriptionList,
        OnboardingStep::transcriptionEdit,
        OnboardingStep::whisperIntro,
        OnboardingStep::whisperPractice,
        OnboardingStep::editModeIntro,
        OnboardingStep::editModeRewrite,
        OnboardingStep::translationShortcut,
        OnboardingStep::editModeTranslate,
        OnboardingStep::ready,
    };
    return steps;
}

int lastIndex() {
    return int(activeSteps().size()) - 1;
}

OnboardingStep stepAt(int index) {
    return index >= 0 && index <= lastIndex() ? activeSteps().at(index) : OnboardingStep::welcome;
}

bool offersSkip(OnboardingStep step) {
    const int tag = int(step);
    return tag >= 2 && tag <= 13 && step != OnboardingStep::shortcuts;
}

bool isPractice(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::transcriptionList:
    case OnboardingStep::transcriptionEmail:
    case OnboardingStep::transcriptionEdit:
    case OnboardingStep::whisperPractice:
    case OnboardingStep::editModeRewrite:
    case OnboardingStep::editModeTranslate:
        return true;
    default:
        return false;
    }
}

QString viewFile(OnboardingStep step) {
    QString file = name(step);
    file[0] = file[0].toUpper();
    return QStringLiteral("Steps/") + file + QStringLiteral("StepView.qml");
}

} // namespace OrvoKeyboard::OnboardingSteps
