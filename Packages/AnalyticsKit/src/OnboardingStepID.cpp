#include <AnalyticsKit/OnboardingStepID.h>

#include <QHash>

namespace AnalyticsKit {
namespace {

struct StepName {
    OnboardingStepID step;
    const char* rawValue;
};

constexpr StepName stepNames[] = {
    {OnboardingStepID::welcome, "welcome"},
    {OnboardingStepID::keyboardSetup, "keyboard_setup"},
    {OnboardingStepID::fullAccess, "full_access"},
    {OnboardingStepID::microphonePermission, "microphone_permission"},
    {OnboardingStepID::howItWorks, "how_it_works"},
    {OnboardingStepID::tryIntro, "try_intro"},
    {OnboardingStepID::dictationPractice, "dictation_practice"},
    {OnboardingStepID::whisperMode, "whisper_mode"},
    {OnboardingStepID::editMode, "edit_mode"},
    {OnboardingStepID::translationIntro, "translation_intro"},
    {OnboardingStepID::permissions, "permissions"},
    {OnboardingStepID::micTest, "mic_test"},
    {OnboardingStepID::middleMouse, "middle_mouse"},
    {OnboardingStepID::shortcuts, "shortcuts"},
    {OnboardingStepID::transcriptionList, "transcription_list"},
    {OnboardingStepID::transcriptionEmail, "transcription_email"},
    {OnboardingStepID::transcriptionEdit, "transcription_edit"},
    {OnboardingStepID::whisperIntro, "whisper_intro"},
    {OnboardingStepID::whisperPractice, "whisper_practice"},
    {OnboardingStepID::editModeIntro, "edit_mode_intro"},
    {OnboardingStepID::editModeRewrite, "edit_mode_rewrite"},
    {OnboardingStepID::translationShortcut, "translation_shortcut"},
    {OnboardingStepID::editModeTranslate, "edit_mode_translate"},
    {OnboardingStepID::ready, "ready"},
};

} // namespace

QString rawValue(OnboardingStepID step) {
    for (const StepName& entry : stepNames) {
        if (entry.step == step)
            return QLatin1String(entry.rawValue);
    }
    return {};
}

std::optional<OnboardingStepID> onboardingStepIDFromRawValue(const QString& value) {
    static const QHash<QString, OnboardingStepID> byRawValue = [] {
        QHash<QString, OnboardingStepID> table;
        for (const StepName& entry : stepNames)
            table.insert(QLatin1String(entry.rawValue), entry.step);
        return table;
    }();
    const auto found = byRawValue.constFind(value);
    if (found == byRawValue.constEnd())
        return std::nullopt;
    return *found;
}

const QList<OnboardingStepID>& allOnboardingStepIDs() {
    static const QList<OnboardingStepID> steps = [] {
        QList<OnboardingStepID> list;
        for (const StepName& entry : stepNames)
            list.append(entry.step);
        return list;
    }();
    return steps;
}

} // namespace AnalyticsKit
