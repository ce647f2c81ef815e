#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/OnboardingWalk.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <MainApp/Views/Root/ContentViewModel.h>
#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
using TessimarCore::LocalizedStrings;
using TessimarCore::ShortcutConfiguration;
using TestSupport::AccessibleApplication;
using TestSupport::HelperEndToEnd;
using TestSupport::OnboardingWalk;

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

    std::unique_ptr<OnboardingWalk> walk;

    bool shows(const QString& name) const { return walk->shows(name); }
    bool waitShown(const QString& name) const { return walk->waitShown(name); }
    bool press(const QString& name) const { return walk->press(name); }
    bool described() const { return walk->described(); }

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
        window = OnboardingWalk::raisedMainWindow(*programs);
        QVERIFY(window);
        walk = std::make_unique<OnboardingWalk>(*programs, *window);
    }
    void cleanupTestCase() {
        walk.reset();
        window.reset();
        programs.reset();
    }

    // Welcome, permissions, the microphone test, the first intro card, the trigger proven by holding it,
    // and the middle-mouse step.
    void theSetupStepsLeadToTheFirstPractice() { QVERIFY(walk->goToTheListPractice()); }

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
