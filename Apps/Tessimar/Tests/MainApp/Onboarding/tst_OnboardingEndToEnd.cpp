#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QDebug>
#include <QTest>

#include <MainApp/Views/Root/ContentViewModel.h>
#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
using TessimarCore::LocalizedStrings;
using TessimarCore::ShortcutConfiguration;
using TestSupport::AccessibleApplication;
using TestSupport::HelperEndToEnd;

namespace {

constexpr int limit = 60'000;

QString text(const char* key) {
    return LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

// A new user's first dictation, with both real programs on the test's desktop: OrvoKeyboard shows the
// onboarding after the sign-in, the user goes through its setup steps (the helper grants accessibility and
// proves the trigger key) to the list practice, holds Right Ctrl while speaking, and the helper writes the
// refined text into the practice field, after which the screen lets the user go on. The test presses the
// onboarding's buttons where AT-SPI places them and reads the window through AT-SPI.
class tst_OnboardingEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> programs;
    std::unique_ptr<AccessibleApplication> window;

    bool shows(const QString& name) const { return window->middleOf(name).has_value(); }
    // Each of these shows the window's tree when it fails.
    bool waitShown(const QString& name) {
        return QTest::qWaitFor([&] { return shows(name); }, limit) || described();
    }
    // Waits for the button on screen, in the place the step's layout settles on, and clicks it there.
    bool press(const QString& name) {
        const std::optional<QPoint> centre =
            window->settledMiddleOf(name, {}, std::chrono::milliseconds(limit));
        if (!centre)
            return described();
        programs->user().movePointer(*centre);
        programs->user().click(1);
        return true;
    }
    // Allow, while the permissions step still asks: the step's own status query, once a second, grants
    // what the helper reports, so both may be granted before the user gets to the button, and Continue
    // shows in their place.
    bool allowThePermissions() {
        const QString allow = text("onboarding.permission.allow");
        const QString next = text("onboarding.button.continue");
        std::optional<QPoint> centre;
        if (!QTest::qWaitFor(
                [&] {
                    return shows(next) ||
                           (centre = window->settledMiddleOf(allow, {}, std::chrono::seconds(2))).has_value();
                },
                limit))
            return described();
        if (centre) {
            programs->user().movePointer(*centre);
            programs->user().click(1);
        }
        return true;
    }
    bool described() const {
        qWarning().noquote() << window->describe();
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        // A new user: the onboarding not completed and the default trigger, whatever earlier tests on the
        // same services left.
        programs = std::make_unique<HelperEndToEnd>(
            HelperEndToEnd::Options{.realMainProgram = true, .beforeMainProgram = [] {
                                        AppConfig::standardDefaults()->removeObject(
                                            OrvoKeyboard::ContentViewModel::onboardingCompletedKey);
                                        ShortcutConfiguration::removeSaved(AppConfig::appGroupId());
                                    }});
        QVERIFY2(programs->start(), qPrintable(programs->failure()));
        QVERIFY(
            QTest::qWaitFor([&] { return programs->windows().isShown(AppConfig::productName()); }, limit));
        // Raised above the fields window, which the desktop also shows.
        QVERIFY(programs->windows().activate(AppConfig::productName()));
        const qint64 mainProcess = programs->mainProgramProcess().processId();
        QVERIFY(QTest::qWaitFor(
            [&] {
                window = std::make_unique<AccessibleApplication>(mainProcess);
                return window->isFound();
            },
            limit));
        // Clicks go where the window is once the desktop has raised it.
        QVERIFY(QTest::qWaitFor([&] { return window->hasActiveWindow(); }, limit));
    }
    void cleanupTestCase() {
        window.reset();
        programs.reset();
    }

    // Welcome, permissions (the helper answers the accessibility request; the sound server has a
    // microphone), the microphone test, the first intro card, the trigger proven by holding it, and the
    // middle-mouse step.
    void theSetupStepsLeadToTheFirstPractice() {
        QVERIFY(press(text("onboarding.button.getStarted")));
        QVERIFY(allowThePermissions());
        QVERIFY(press(text("onboarding.button.continue")));
        QVERIFY(waitShown(text("onboarding.micTest.title")));
        QVERIFY(press(text("onboarding.micTest.confirm")));
        QVERIFY(waitShown(text("onboarding.tryIntro.title")));
        QVERIFY(press(text("onboarding.button.continue")));

        QVERIFY(waitShown(text("onboarding.shortcuts.voiceInput.tryPress")));
        programs->user().press(XK_Control_R);
        QVERIFY(waitShown(text("onboarding.shortcuts.voiceInput.detected")));
        programs->user().release(XK_Control_R);
        QVERIFY(press(text("onboarding.button.continue")));

        QVERIFY(waitShown(text("onboarding.middleMouse.title")));
        QVERIFY(press(text("onboarding.button.continue")));
        QVERIFY(waitShown(text("onboarding.transcriptionList.title")));
    }

    // The list practice: the field holds the keyboard focus and Continue does nothing until the helper's
    // dictation has landed in the field and the helper has reported it; then it moves on to the chat
    // practice.
    void aDictationInTheListPracticeCompletesIt() {
        QVERIFY(QTest::qWaitFor([&] { return window->focusIsEditableText(); }, limit) || described());
        QCOMPARE(window->focusedText(), std::optional(QString()));
        // Neither Continue nor typing completes the screen. The keys reach the program after the click, so
        // once the typed text shows, the click has been handled.
        QVERIFY(press(text("onboarding.button.continue")));
        QVERIFY(programs->user().type(QStringLiteral("x")));
        QTRY_COMPARE_WITH_TIMEOUT(window->focusedText(), std::optional(QStringLiteral("x")), limit);
        programs->user().tap(XK_BackSpace);
        QTRY_COMPARE_WITH_TIMEOUT(window->focusedText(), std::optional(QString()), limit);
        QVERIFY(shows(text("onboarding.transcriptionList.title")));
        QVERIFY(!shows(text("onboarding.practice.status.completed")));

        const QString refined = QStringLiteral("Apples, bread, milk and coffee.");
        programs->scriptDictation(QStringLiteral("apples bread milk and coffee"), refined);
        // A helper's first starts greet the user with a hint in the overlay; Escape puts it away.
        if (programs->windows().isShown(HelperEndToEnd::overlayTitle))
            programs->user().tap(XK_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !programs->windows().isShown(HelperEndToEnd::overlayTitle); },
                                limit));
        programs->user().press(XK_Control_R);
        QVERIFY(QTest::qWaitFor([&] { return programs->windows().isShown(HelperEndToEnd::overlayTitle); },
                                limit));
        QVERIFY(programs->playSpeech()->waitForFinished(limit));
        programs->user().release(XK_Control_R);
        QTRY_COMPARE_WITH_TIMEOUT(window->focusedText(), std::optional(refined), limit);
        // The helper's completion follows the insertion; the status line shows when it has come.
        QVERIFY(waitShown(text("onboarding.practice.status.completed")));
        QVERIFY(press(text("onboarding.button.continue")));
        QVERIFY(waitShown(text("onboarding.transcriptionEdit.title")));
    }
};

ORVO_TEST_MAIN(tst_OnboardingEndToEnd)
#include "tst_OnboardingEndToEnd.moc"
