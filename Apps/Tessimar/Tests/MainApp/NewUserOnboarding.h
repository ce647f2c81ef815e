#pragma once

#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/OnboardingWalk.h>

#include <memory>

// Both real programs on the test's desktop for a new user: the onboarding not completed and the default
// trigger, whatever earlier tests on the same services left, with the main window raised and a walk
// through its onboarding.
struct NewUserOnboarding {
    // False, with the reason logged, when a part did not come up.
    bool start(bool signedIn);
    void stop();
    // Puts away the hint a helper's first starts greet the user with, holds Right Ctrl while the speech
    // fixture plays into the microphone with the overlay shown, and lets go; false when a step did not
    // come.
    bool speakWithTheTriggerHeld();

    std::unique_ptr<TestSupport::HelperEndToEnd> programs;
    std::unique_ptr<TestSupport::AccessibleApplication> window;
    std::unique_ptr<TestSupport::OnboardingWalk> walk;
};
