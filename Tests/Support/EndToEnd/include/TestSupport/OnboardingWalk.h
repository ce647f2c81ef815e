#pragma once

#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>

#include <QString>

#include <memory>

namespace TestSupport {

// A new user going through the main program's onboarding with the pointer, reading its window through
// AT-SPI. Each step waits up to a minute and, when it fails, logs the window's tree and answers false.
class OnboardingWalk {
public:
    OnboardingWalk(HelperEndToEnd& programs, AccessibleApplication& window);

    // The main program's window, raised above the fields window the desktop also shows, once the desktop
    // has made it the active one (clicks go where it is then); nothing when that did not come.
    static std::unique_ptr<AccessibleApplication> raisedMainWindow(HelperEndToEnd& programs);

    bool shows(const QString& name) const;
    bool waitShown(const QString& name) const;
    // Waits for the button on screen, in the place the step's layout settles on, and clicks it there.
    bool press(const QString& name) const;
    // Allow, while the permissions step still asks: the step's own status query, once a second, grants
    // what the helper reports, so both may be granted before the user gets to the button, and Continue
    // shows in their place.
    bool allowThePermissions() const;
    // Welcome, permissions (the helper answers the accessibility request; the sound server has a
    // microphone), the microphone test, the first intro card, the trigger proven by holding Right Ctrl,
    // and the middle-mouse step, to the list practice.
    bool goToTheListPractice() const;
    // Logs the window's tree; false.
    bool described() const;

private:
    HelperEndToEnd& m_programs;
    AccessibleApplication& m_window;
};

} // namespace TestSupport
