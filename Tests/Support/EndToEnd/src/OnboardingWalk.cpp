#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/OnboardingWalk.h>

#include <QDebug>
#include <QTest>

#include <X11/keysym.h>
#include <chrono>

namespace TestSupport {

namespace {

constexpr std::chrono::milliseconds limit{60'000};

QString text(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

OnboardingWalk::OnboardingWalk(HelperEndToEnd& programs, AccessibleApplication& window)
    : m_programs(programs)
    , m_window(window) {}

std::unique_ptr<AccessibleApplication> OnboardingWalk::raisedMainWindow(HelperEndToEnd& programs) {
    const QString title = OrvoKeyboard::AppConfig::productName();
    if (!QTest::qWaitFor([&] { return programs.windows().isShown(title); }, limit.count()) ||
        !programs.windows().activate(title))
        return nullptr;
    const qint64 mainProcess = programs.mainProgramProcess().processId();
    std::unique_ptr<AccessibleApplication> window;
    const bool found = QTest::qWaitFor(
        [&] {
            window = std::make_unique<AccessibleApplication>(mainProcess);
            return window->isFound();
        },
        limit.count());
    if (!found || !QTest::qWaitFor([&] { return window->hasActiveWindow(); }, limit.count()))
        return nullptr;
    return window;
}

bool OnboardingWalk::shows(const QString& name) const {
    return m_window.middleOf(name).has_value();
}

bool OnboardingWalk::waitShown(const QString& name) const {
    return QTest::qWaitFor([&] { return shows(name); }, limit.count()) || described();
}

bool OnboardingWalk::press(const QString& name) const {
    const std::optional<QPoint> centre = m_window.settledMiddleOf(name, {}, limit);
    if (!centre)
        return described();
    m_programs.user().movePointer(*centre);
    m_programs.user().click(1);
    return true;
}

bool OnboardingWalk::allowThePermissions() const {
    const QString allow = text("onboarding.permission.allow");
    const QString next = text("onboarding.button.continue");
    std::optional<QPoint> centre;
    if (!QTest::qWaitFor(
            [&] {
                return shows(next) ||
                       (centre = m_window.settledMiddleOf(allow, {}, std::chrono::seconds(2))).has_value();
            },
            limit.count()))
        return described();
    if (centre) {
        m_programs.user().movePointer(*centre);
        m_programs.user().click(1);
    }
    return true;
}

bool OnboardingWalk::goToTheListPractice() const {
    const QString next = text("onboarding.button.continue");
    const bool throughTheTrigger = press(text("onboarding.button.getStarted")) && allowThePermissions() &&
                                   press(next) && waitShown(text("onboarding.micTest.title")) &&
                                   press(text("onboarding.micTest.confirm")) &&
                                   waitShown(text("onboarding.tryIntro.title")) && press(next) &&
                                   waitShown(text("onboarding.shortcuts.voiceInput.tryPress"));
    if (!throughTheTrigger)
        return false;
    m_programs.user().press(XK_Control_R);
    const bool detected = waitShown(text("onboarding.shortcuts.voiceInput.detected"));
    m_programs.user().release(XK_Control_R);
    return detected && press(next) && waitShown(text("onboarding.middleMouse.title")) && press(next) &&
           waitShown(text("onboarding.transcriptionList.title"));
}

bool OnboardingWalk::described() const {
    qWarning().noquote() << m_window.describe();
    return false;
}

} // namespace TestSupport
