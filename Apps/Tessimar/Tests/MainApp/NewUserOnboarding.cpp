#include "NewUserOnboarding.h"

#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>

#include <QDebug>
#include <QTest>

#include <MainApp/Views/Root/ContentViewModel.h>
#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
using TestSupport::HelperEndToEnd;
using TestSupport::OnboardingWalk;

namespace {

constexpr int limit = 60'000;

} // namespace

bool NewUserOnboarding::start(bool signedIn) {
    programs = std::make_unique<HelperEndToEnd>(
        HelperEndToEnd::Options{.realMainProgram = true, .signedIn = signedIn, .beforeMainProgram = [] {
                                    AppConfig::standardDefaults()->removeObject(
                                        OrvoKeyboard::ContentViewModel::onboardingCompletedKey);
                                    TessimarCore::ShortcutConfiguration::removeSaved(AppConfig::appGroupId());
                                }});
    if (!programs->start()) {
        qWarning().noquote() << programs->failure();
        return false;
    }
    window = OnboardingWalk::raisedMainWindow(*programs);
    if (!window) {
        qWarning() << "The main window was not raised";
        return false;
    }
    walk = std::make_unique<OnboardingWalk>(*programs, *window);
    return true;
}

void NewUserOnboarding::stop() {
    walk.reset();
    window.reset();
    programs.reset();
}

bool NewUserOnboarding::speakWithTheTriggerHeld() {
    TestSupport::ManagedWindowLog& windows = programs->windows();
    const auto overlayShown = [&] { return windows.isShown(HelperEndToEnd::overlayTitle); };
    if (overlayShown())
        programs->user().tap(XK_Escape);
    if (!QTest::qWaitFor([&] { return !overlayShown(); }, limit))
        return false;
    programs->user().press(XK_Control_R);
    const bool spoken =
        QTest::qWaitFor(overlayShown, limit) && programs->playSpeech()->waitForFinished(limit);
    programs->user().release(XK_Control_R);
    return spoken;
}
