#include <CommonSettings/UserDefaults.h>
#include <CommonUI/CommonUI.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingWindowController.h>
#include <MainApp/Views/Root/ContentViewModel.h>

using OrvoKeyboard::ContentViewModel;
using OrvoKeyboard::OnboardingWindowController;

namespace {

using TestSupport::findItem;

std::shared_ptr<CommonSettings::UserDefaults> freshSuite(const QString& name) {
    return CommonSettings::UserDefaults::suite(name + QLatin1Char('-') +
                                               QUuid::createUuid().toString(QUuid::Id128));
}

// A controller over defaults of the test's own, whose onboarding talks to no helper.
struct Controller {
    std::shared_ptr<CommonSettings::UserDefaults> defaults = freshSuite(QStringLiteral("standard"));
    std::shared_ptr<CommonSettings::UserDefaults> shared = freshSuite(QStringLiteral("shared"));
    QStringList preferredLanguages{QStringLiteral("en-US")};
    std::unique_ptr<OnboardingWindowController> controller;

    Controller() {
        OnboardingWindowController::Collaborators collaborators;
        collaborators.defaults = defaults;
        collaborators.sharedDefaults = shared;
        collaborators.preferredLanguages = [this] { return preferredLanguages; };
        collaborators.view.setPracticePresented = [](bool) {};
        collaborators.view.permissions.helperRuns = [] { return true; };
        collaborators.view.permissions.microphoneAvailable = []() -> QCoro::Task<bool> { co_return true; };
        collaborators.view.steps.mode = OrvoKeyboard::AppRuntime::Mode::preview;
        collaborators.view.steps.sharedDefaults = shared;
        controller = std::make_unique<OnboardingWindowController>(std::move(collaborators));
    }
    bool flag() const { return defaults->boolValue(ContentViewModel::onboardingCompletedKey); }
};

} // namespace

// The onboarding's own window and the completion flag the main window reads, on a display of the test's
// own.
class tst_OnboardingWindowController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { CommonUI::registerQmlModule(); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // A second show brings the same window forward and logs nothing.
    void twoShowsMakeOneWindow() {
        const auto log = TestSupport::CapturingLog::install();
        Controller made;
        QVERIFY(made.controller->shouldShowOnboarding());
        made.controller->showOnboarding();
        QQuickWindow* window = made.controller->window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(1080, 640));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(window->title().isEmpty());
        made.controller->showOnboarding();
        QCOMPARE(made.controller->window(), window);
        QCOMPARE(log->count(QStringLiteral("Showing onboarding window from Main App")), 1);
        // Closed with its close button, it only hides; showing it again brings it back.
        window->close();
        QVERIFY(!window->isVisible());
        made.controller->showOnboarding();
        QCOMPARE(made.controller->window(), window);
        QVERIFY(window->isVisible());
    }

    // Completion stores the flag and closes the window, keeping the run; reset clears both.
    void completeAndReset() {
        const auto log = TestSupport::CapturingLog::install();
        Controller made;
        QSignalSpy changed(made.controller.get(), &OnboardingWindowController::completionChanged);
        made.controller->showOnboarding();
        const QPointer<QQuickWindow> window = made.controller->window();
        made.controller->completeOnboarding();
        QVERIFY(made.flag());
        QVERIFY(!made.controller->shouldShowOnboarding());
        QVERIFY(!made.controller->window());
        QVERIFY(made.controller->onboardingState());
        QTRY_VERIFY(!window);
        QCOMPARE(log->count(QStringLiteral("Onboarding completed")), 1);
        made.controller->resetOnboarding();
        QVERIFY(!made.flag());
        QVERIFY(made.controller->shouldShowOnboarding());
        QVERIFY(!made.controller->onboardingState());
        QCOMPARE(log->count(QStringLiteral("Onboarding reset")), 1);
        QCOMPARE(changed.size(), 2);
    }

    // Resetting with no window open only stores the flag.
    void resetWithoutAWindow() {
        Controller made;
        made.defaults->set(true, ContentViewModel::onboardingCompletedKey);
        made.controller->resetOnboarding();
        QCOMPARE(made.defaults->object(ContentViewModel::onboardingCompletedKey), QVariant(false));
        QVERIFY(!made.controller->window());
    }

    // The window's finishing button completes the onboarding through the window's own run.
    void finishingInTheWindowCompletesIt() {
        Controller made;
        made.controller->showOnboarding();
        QQuickWindow* window = made.controller->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        made.controller->onboardingState()->setCurrentStep(14);
        QQuickItem* finish = nullptr;
        QTRY_VERIFY((finish = findItem(window->contentItem(), QStringLiteral("finishOnboardingButton"))));
        QVERIFY(QMetaObject::invokeMethod(finish, "clicked"));
        QVERIFY(made.flag());
        QVERIFY(!made.controller->window());
    }

    // The window's texts follow the interface language chosen in the shared defaults, whatever the
    // desktop's languages; without a choice, the default for those languages.
    void theWindowsLanguage_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<int>("language");
        QTest::addRow("German chosen under an English desktop")
            << "de" << QStringList{"en-US"} << int(QLocale::German);
        QTest::addRow("nothing chosen under a Japanese desktop")
            << "" << QStringList{"ja-JP"} << int(QLocale::Japanese);
        QTest::addRow("nothing chosen under a Dutch desktop falls back to English")
            << "" << QStringList{"nl-NL"} << int(QLocale::English);
    }
    void theWindowsLanguage() {
        QFETCH(QString, selected);
        Controller made;
        if (!selected.isEmpty())
            made.shared->set(selected, OrvoKeyboard::AppConfig::selectedLanguageKey);
        QFETCH(QStringList, preferred);
        made.preferredLanguages = preferred;
        made.controller->showOnboarding();
        QVERIFY(made.controller->window());
        QTEST(int(made.controller->window()->property("locale").value<QLocale>().language()), "language");
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_OnboardingWindowController>(argc, argv);
}
#include "tst_OnboardingWindowController.moc"
