#pragma once

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppRuntime.h>

#include <QObject>
#include <QString>

#include <MainApp/Services/KeyDetectionClient.h>
#include <MainApp/Views/Onboarding/OnboardingStep.h>
#include <MainApp/Views/Onboarding/Steps/AudioLevelMonitor.h>
#include <MainApp/Views/Settings/MicrophoneSettingsRow.h>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class InterProcessChannel;
class OnboardingPermissions;

// The models the onboarding's step views work on, made by the router each time a step becomes current.
namespace OnboardingStepModels {

struct Collaborators {
    // Default AppRuntime::mode().
    std::optional<AppRuntime::Mode> mode;
    // The helper's channel: key detection and the configuration reload; none: the helper hears nothing.
    InterProcessChannel* channel = nullptr;
    // The suite of the shortcut configuration; default AppConfig::appGroupId().
    QString suiteName;
    // The shared defaults (the chosen microphone, the interface language); default
    // AppConfig::sharedDefaults().
    std::shared_ptr<CommonSettings::UserDefaults> sharedDefaults;
    // The shortcut steps' key detection; without a transport, one over `channel` (outside a preview).
    KeyDetectionClient::Collaborators keyDetection;
    // The recorder's error clear; default CommonKit::sleepFor.
    KeyDetectionClient::Sleep recorderSleep;
    // The microphone test's capture and device row.
    AudioLevelMonitor::Collaborators monitor;
    MicrophoneSettingsRow::Collaborators microphoneRow;
};

// The model of `step`'s view, a child of `parent`; nothing for a view that needs none.
QObject* make(OnboardingStep step, const Collaborators& collaborators, OnboardingPermissions& permissions,
              QObject* parent);

} // namespace OnboardingStepModels
} // namespace OrvoKeyboard
