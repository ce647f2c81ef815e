#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace AnalyticsKit {

// Stable identifier of an onboarding screen, independent of its title and position.
enum class OnboardingStepID {
    welcome,
    keyboardSetup,
    fullAccess,
    microphonePermission,
    howItWorks,
    tryIntro,
    dictationPractice,
    whisperMode,
    editMode,
    translationIntro,
    permissions,
    micTest,
    middleMouse,
    shortcuts,
    transcriptionList,
    transcriptionEmail,
    transcriptionEdit,
    whisperIntro,
    whisperPractice,
    editModeIntro,
    editModeRewrite,
    translationShortcut,
    editModeTranslate,
    ready,
};

// The snake-case identifier sent with onboarding events ("keyboard_setup").
QString rawValue(OnboardingStepID step);
// The step whose raw value is exactly `rawValue` (case-sensitive).
std::optional<OnboardingStepID> onboardingStepIDFromRawValue(const QString& rawValue);
// Every step, in declaration order.
const QList<OnboardingStepID>& allOnboardingStepIDs();

} // namespace AnalyticsKit
