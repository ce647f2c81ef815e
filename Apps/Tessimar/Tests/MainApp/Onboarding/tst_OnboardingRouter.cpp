#include "../RecordingAnalyticsProvider.h"

#include <AnalyticsKit/Analytics.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingStep.h>
#include <MainApp/Views/Onboarding/OnboardingViewModel.h>

using OrvoKeyboard::OnboardingState;
using OrvoKeyboard::OnboardingStep;
using OrvoKeyboard::OnboardingViewModel;
namespace Steps = OrvoKeyboard::OnboardingSteps;

namespace {

// The router of one onboarding view over a state it may share, with analytics and the practice flag
// recorded, and no helper.
struct Router {
    AnalyticsKit::Analytics analytics;
    std::shared_ptr<RecordingAnalyticsProvider> provider = std::make_shared<RecordingAnalyticsProvider>();
    QList<bool> practiceFlags;
    int completions = 0;
    std::unique_ptr<OnboardingViewModel> view;

    explicit Router(OnboardingState& state) {
        analytics.configure({provider});
        view = make(state);
    }

    std::unique_ptr<OnboardingViewModel> make(OnboardingState& state) {
        OnboardingViewModel::Collaborators collaborators;
        collaborators.analytics = &analytics;
        collaborators.setPracticePresented = [this](bool presented) { practiceFlags.append(presented); };
        collaborators.permissions.helperRuns = [] { return true; };
        collaborators.permissions.microphoneAvailable = []() -> QCoro::Task<bool> { co_return true; };
        collaborators.steps.mode = OrvoKeyboard::AppRuntime::Mode::preview;
        collaborators.steps.suiteName = QStringLiteral("router-") + QString::number(qint64(this));
        return std::make_unique<OnboardingViewModel>(
            state, [this] { ++completions; }, std::move(collaborators));
    }

    // "name:step:step_name:step_id" of every event since the last call.
    QStringList takeEvents() {
        QStringList texts;
        for (const AnalyticsKit::AnalyticsEvent& event : provider->trackedEvents().mid(seen)) {
            const QVariantMap parameters = event.parameters.value_or(QVariantMap());
            QString text = event.name;
            if (parameters.contains(QStringLiteral("step")))
                text += QStringLiteral(":%1:%2:%3")
                            .arg(parameters.value(QStringLiteral("step")).toInt())
                            .arg(parameters.value(QStringLiteral("step_name")).toString(),
                                 parameters.value(QStringLiteral("step_id")).toString());
            texts.append(text);
        }
        seen = provider->trackedEvents().size();
        return texts;
    }
    qsizetype seen = 0;
};

} // namespace

// The onboarding's fixed order of fifteen steps and the moves between them, through the router without a
// window.
class tst_OnboardingRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void activeSteps_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("practice");
        QTest::addColumn<QString>("view");
        QTest::addRow("0 is the welcome, without skip")
            << 0 << "welcome" << 0 << false << false << "WelcomeStepView";
        QTest::addRow("1 is the permissions, without skip")
            << 1 << "permissions" << 1 << false << false << "PermissionsStepView";
        QTest::addRow("2 is the microphone test")
            << 2 << "micTest" << 2 << true << false << "MicTestStepView";
        QTest::addRow("3 is the first intro card")
            << 3 << "tryIntro" << 3 << true << false << "TryIntroStepView";
        QTest::addRow("4 is the voice-input shortcut, without skip")
            << 4 << "shortcuts" << 4 << false << false << "ShortcutsStepView";
        QTest::addRow("5 is the middle mouse, without skip")
            << 5 << "middleMouse" << 15 << false << false << "MiddleMouseStepView";
        QTest::addRow("6 is the list practice")
            << 6 << "transcriptionList" << 5 << true << true << "TranscriptionListStepView";
        QTest::addRow("7 is the chat practice, the e-mail practice left out")
            << 7 << "transcriptionEdit" << 7 << true << true << "TranscriptionEditStepView";
        QTest::addRow("8 is the whisper card")
            << 8 << "whisperIntro" << 8 << true << false << "WhisperIntroStepView";
        QTest::addRow("9 is the whisper practice")
            << 9 << "whisperPractice" << 9 << true << true << "WhisperPracticeStepView";
        QTest::addRow("10 is the voice-edit card")
            << 10 << "editModeIntro" << 10 << true << false << "EditModeIntroStepView";
        QTest::addRow("11 is the rewrite practice")
            << 11 << "editModeRewrite" << 11 << true << true << "EditModeRewriteStepView";
        QTest::addRow("12 is the translation shortcut, with skip")
            << 12 << "translationShortcut" << 12 << true << false << "TranslationShortcutStepView";
        QTest::addRow("13 is the translate practice")
            << 13 << "editModeTranslate" << 13 << true << true << "EditModeTranslateStepView";
        QTest::addRow("14 is the ready step, without skip")
            << 14 << "ready" << 14 << false << false << "ReadyStepView";
        QTest::addRow("an index past the end shows the welcome")
            << 15 << "welcome" << 0 << false << false << "WelcomeStepView";
        QTest::addRow("a negative index shows the welcome")
            << -1 << "welcome" << 0 << false << false << "WelcomeStepView";
    }
    // Each position: the step, its view, whether the toolbar offers skip, and the practice flag it writes;
    // the analytics step is the index, not the tag.
    void activeSteps() {
        QFETCH(int, index);
        QFETCH(QString, name);
        OnboardingState state;
        Router router(state);
        router.view->appeared();
        // From a step of another identifier, so that the step's own view is reported.
        state.setCurrentStep(index == 1 ? 2 : 1);
        router.takeEvents();
        router.practiceFlags.clear();
        state.setCurrentStep(index);
        QCOMPARE(router.view->stepName(), name);
        QTEST(int(router.view->currentStep()), "tag");
        QTEST(router.view->showsSkip(), "skip");
        QTEST(router.practiceFlags.value(0), "practice");
        QFETCH(QString, view);
        QVERIFY2(router.view->stepView().toString().contains(view),
                 qPrintable(router.view->stepView().toString()));
        const QString id = AnalyticsKit::rawValue(Steps::analyticsID(Steps::stepAt(index)));
        QCOMPARE(router.takeEvents(),
                 QStringList{QStringLiteral("onboarding_step_viewed:%1:%2:%3").arg(index).arg(name, id)});
        router.view->disappeared();
        QCOMPARE(router.practiceFlags.last(), false);
    }

    void theStepTable() {
        QCOMPARE(Steps::activeSteps().size(), 15);
        QVERIFY(!Steps::activeSteps().contains(OnboardingStep::transcriptionEmail));
        QCOMPARE(Steps::allCases().size(), 16);
        QCOMPARE(Steps::fromRawValue(16), std::nullopt);
        QCOMPARE(Steps::fromRawValue(6), std::optional<OnboardingStep>(OnboardingStep::transcriptionEmail));
        QVERIFY(Steps::isPractice(OnboardingStep::transcriptionEmail));
        QVERIFY(Steps::offersSkip(OnboardingStep::transcriptionEmail));
        QCOMPARE(Steps::name(OnboardingStep::middleMouse), QStringLiteral("middleMouse"));
    }

    // The events each move sends, in order, and where it leads.
    void moves_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("events");
        QTest::addRow("continue on the welcome")
            << 0 << "next" << 1
            << QStringList{"onboarding_step_completed:0:welcome:welcome",
                           "onboarding_step_viewed:1:permissions:permissions"};
        QTest::addRow("skip on the translate practice")
            << 13 << "skip" << 14
            << QStringList{"onboarding_step_skipped:13:editModeTranslate:edit_mode_translate",
                           "onboarding_step_viewed:14:ready:ready"};
        QTest::addRow("back from the middle mouse")
            << 5 << "back" << 4 << QStringList{"onboarding_step_viewed:4:shortcuts:shortcuts"};
        QTest::addRow("back on the welcome does nothing") << 0 << "back" << 0 << QStringList{};
        QTest::addRow("continue on the ready step does nothing") << 14 << "next" << 14 << QStringList{};
        QTest::addRow("continue from the list practice skips the e-mail practice")
            << 6 << "next" << 7
            << QStringList{"onboarding_step_completed:6:transcriptionList:transcription_list",
                           "onboarding_step_viewed:7:transcriptionEdit:transcription_edit"};
        QTest::addRow("the middle mouse reports its index")
            << 4 << "next" << 5
            << QStringList{"onboarding_step_completed:4:shortcuts:shortcuts",
                           "onboarding_step_viewed:5:middleMouse:middle_mouse"};
        QTest::addRow("finishing completes the ready step and keeps the index")
            << 14 << "finish" << 14 << QStringList{"onboarding_step_completed:14:ready:ready"};
    }
    void moves() {
        QFETCH(int, from);
        QFETCH(QString, move);
        OnboardingState state;
        Router router(state);
        router.view->appeared();
        state.setCurrentStep(from);
        router.takeEvents();
        QMetaObject::invokeMethod(router.view.get(), move == "next"   ? "goNext"
                                                     : move == "back" ? "goBack"
                                                     : move == "skip" ? "skip"
                                                                      : "finish");
        QTEST(state.currentStep(), "to");
        QTEST(router.takeEvents(), "events");
        QCOMPARE(router.completions, move == "finish" ? 1 : 0);
    }

    // The first appearance starts the run at the welcome; forward and back each report the step shown.
    void aFreshRunAndAWalkForwardAndBack() {
        OnboardingState state;
        Router router(state);
        QCOMPARE(router.view->stepName(), QStringLiteral("welcome"));
        router.view->appeared();
        QCOMPARE(router.takeEvents(),
                 (QStringList{"onboarding_started", "onboarding_step_viewed:0:welcome:welcome"}));
        QCOMPARE(router.practiceFlags, QList<bool>{false});
        router.view->goNext();
        router.view->goBack();
        QCOMPARE(router.takeEvents(), (QStringList{"onboarding_step_completed:0:welcome:welcome",
                                                   "onboarding_step_viewed:1:permissions:permissions",
                                                   "onboarding_step_viewed:0:welcome:welcome"}));
    }

    // A second view over the same state starts again at the welcome without a second start.
    void aSecondViewOverTheSameStateContinuesTheRun() {
        OnboardingState state;
        Router router(state);
        router.view->appeared();
        router.view->goNext();
        router.view->goNext();
        router.view->disappeared();
        router.view = router.make(state);
        router.takeEvents();
        router.view->appeared();
        QCOMPARE(state.currentStep(), 0);
        QCOMPARE(router.takeEvents(), QStringList{"onboarding_step_viewed:0:welcome:welcome"});
    }

    // Each move makes a fresh model for the step shown, so a step shown again starts from its initial
    // state.
    void aStepShownAgainGetsAFreshModel() {
        OnboardingState state;
        Router router(state);
        router.view->appeared();
        state.setCurrentStep(4);
        const QPointer<QObject> first = router.view->stepModel();
        QVERIFY(first);
        router.view->goNext();
        router.view->goBack();
        QVERIFY(router.view->stepModel());
        QVERIFY(router.view->stepModel() != first.data());
        QTRY_VERIFY(!first);
    }
};

ORVO_TEST_MAIN(tst_OnboardingRouter)
#include "tst_OnboardingRouter.moc"
