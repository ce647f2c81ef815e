#include "NewUserOnboarding.h"

#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <X11/keysym.h>

using TessimarCore::LocalizedStrings;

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

    NewUserOnboarding desktop;

    bool shows(const QString& name) const { return desktop.walk->shows(name); }
    bool waitShown(const QString& name) const { return desktop.walk->waitShown(name); }
    bool press(const QString& name) const { return desktop.walk->press(name); }
    bool described() const { return desktop.walk->described(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(desktop.start(/*signedIn=*/true)); }
    void cleanupTestCase() { desktop.stop(); }

    // Welcome, permissions, the microphone test, the first intro card, the trigger proven by holding it,
    // and the middle-mouse step.
    void theSetupStepsLeadToTheFirstPractice() { QVERIFY(desktop.walk->goToTheListPractice()); }

    // The list practice: the field holds the keyboard focus and Continue does nothing until the helper's
    // dictation has landed in the field and the helper has reported it; then it moves on to the chat
    // practice.
    void aDictationInTheListPracticeCompletesIt() {
        QVERIFY(QTest::qWaitFor([&] { return desktop.window->focusIsEditableText(); }, limit) || described());
        QCOMPARE(desktop.window->focusedText(), std::optional(QString()));
        // Neither Continue nor typing completes the screen. The keys reach the program after the click, so
        // once the typed text shows, the click has been handled.
        QVERIFY(press(text("onboarding.button.continue")));
        QVERIFY(desktop.programs->user().type(QStringLiteral("x")));
        QTRY_COMPARE_WITH_TIMEOUT(desktop.window->focusedText(), std::optional(QStringLiteral("x")), limit);
        desktop.programs->user().tap(XK_BackSpace);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.window->focusedText(), std::optional(QString()), limit);
        QVERIFY(shows(text("onboarding.transcriptionList.title")));
        QVERIFY(!shows(text("onboarding.practice.status.completed")));

        const QString refined = QStringLiteral("Apples, bread, milk and coffee.");
        desktop.programs->scriptDictation(QStringLiteral("apples bread milk and coffee"), refined);
        QVERIFY(desktop.speakWithTheTriggerHeld());
        QTRY_COMPARE_WITH_TIMEOUT(desktop.window->focusedText(), std::optional(refined), limit);
        // The helper's completion follows the insertion; the status line shows when it has come.
        QVERIFY(waitShown(text("onboarding.practice.status.completed")));
        QVERIFY(press(text("onboarding.button.continue")));
        QVERIFY(waitShown(text("onboarding.transcriptionEdit.title")));
    }
};

ORVO_TEST_MAIN(tst_OnboardingEndToEnd)
#include "tst_OnboardingEndToEnd.moc"
