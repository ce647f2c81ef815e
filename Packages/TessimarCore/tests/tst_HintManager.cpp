#include "ManualTimers.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/TestMain.h>

#include <memory>

using namespace TessimarCore;

class tst_HintManager : public QObject {
    Q_OBJECT

    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    std::unique_ptr<HintManager> manager;
    ManualTimers timers;
    int suite = 0;

    const QString dismissTimer = QStringLiteral("hintDismissTimer");
    const QString handsFreeTimer = QStringLiteral("handsFreeHintTimer");

    std::optional<HintType::Value> visibleKind() const {
        if (!manager->activeHint())
            return std::nullopt;
        return manager->activeHint()->type;
    }

private Q_SLOTS:
    void init() {
        defaults = CommonSettings::UserDefaults::suite(QStringLiteral("hints-%1").arg(++suite));
        timers = {};
        manager = std::make_unique<HintManager>(defaults);
        manager->setTimerStarter(timers.starter());
    }

    void hintTypes() {
        QCOMPARE(HintType::fromRawValue(11), std::optional(HintType(HintType::onboardingUseVoice)));
        QCOMPARE(HintType::fromRawValue(12), std::nullopt);
        QVERIFY(HintType(HintType::frequentShortcut).rawValue() <
                HintType(HintType::switchHandsFree).rawValue());
    }

    void onboardingReadyOnce() {
        manager->triggerOnboardingReady(QStringLiteral("fn"));
        QCOMPARE(manager->activeHint()->shortcutKey, std::optional(QStringLiteral("fn")));
        // The texts, never their keys, with the label in the place the text gives it.
        QCOMPARE(manager->activeHint()->title, QStringLiteral("Dictation is ready"));
        QCOMPARE(manager->activeHint()->description,
                 std::optional(QStringLiteral("Hold fn in any text field and speak")));
        QCOMPARE(timers.find(dismissTimer)->interval(), 8000);
        QVERIFY(defaults->boolValue(HintManager::onboardingReadyCompletedKey));

        // The next launch shows nothing.
        HintManager relaunched(defaults);
        relaunched.triggerOnboardingReady(QStringLiteral("fn"));
        QVERIFY(!relaunched.activeHint());

        QVERIFY(timers.fire(dismissTimer));
        QVERIFY(!manager->activeHint());
    }

    void shortPresses() {
        manager->trackShortPress(QStringLiteral("fn"));
        QCOMPARE(visibleKind(), std::optional(HintType::onboardingUseVoice));
        QCOMPARE(timers.find(dismissTimer)->interval(), 5000);
        for (int press = 0; press < 3; ++press) {
            manager->trackShortPress(QStringLiteral("fn"));
            QCOMPARE(visibleKind(), std::optional(HintType::frequentShortcut));
            QCOMPARE(manager->activeHint()->title, QStringLiteral("Hold fn to dictate"));
            QCOMPARE(manager->activeHint()->description,
                     std::optional(
                         QStringLiteral("A short tap of fn starts nothing. Keep it held while you speak.")));
        }
        manager->triggerOnboardingUseVoice(QStringLiteral("fn"));
        QCOMPARE(visibleKind(), std::optional(HintType::frequentShortcut));
    }

    void handsFreeHintRespectsTheBasics() {
        manager->trackShortPress(QStringLiteral("fn"));
        manager->trackShortPress(QStringLiteral("fn"));
        manager->startHandsFreeHintTimer(QStringLiteral("fn"));
        QCOMPARE(timers.find(handsFreeTimer)->interval(), 30000);
        QVERIFY(timers.fire(handsFreeTimer));
        QCOMPARE(visibleKind(), std::optional(HintType::frequentShortcut));

        manager->triggerTranslationModeHint(QStringLiteral("English"));
        manager->startHandsFreeHintTimer(QStringLiteral("fn"));
        QVERIFY(timers.fire(handsFreeTimer));
        QCOMPARE(visibleKind(), std::optional(HintType::switchHandsFree));

        manager->hideHint();
        manager->startHandsFreeHintTimer(QStringLiteral("fn"));
        QVERIFY(timers.fire(handsFreeTimer));
        QCOMPARE(visibleKind(), std::optional(HintType::switchHandsFree));
    }

    void restartingTheHandsFreeTimerKeepsOne() {
        manager->startHandsFreeHintTimer(QStringLiteral("first"));
        QPointer<QTimer> first = timers.find(handsFreeTimer);
        manager->startHandsFreeHintTimer(QStringLiteral("second"));
        QVERIFY(!first);
        QVERIFY(timers.fire(handsFreeTimer));
        QCOMPARE(manager->activeHint()->shortcutKey, std::optional(QStringLiteral("second")));
    }

    void recordingStartHidesAndStops() {
        manager->startHandsFreeHintTimer(QStringLiteral("fn"));
        manager->hideHintOnRecordingStart();
        QVERIFY(!manager->handsFreeHintTimer());
        manager->triggerTranslationModeHint(QStringLiteral("日本語"));
        QCOMPARE(manager->activeHint()->title, QStringLiteral("Translating to 日本語"));
        QVERIFY(!manager->activeHint()->description);
        QVERIFY(!manager->activeHint()->shortcutKey);
        QCOMPARE(timers.find(dismissTimer)->interval(), 3000);
        manager->hideHintOnRecordingStart();
        QVERIFY(!manager->activeHint());
    }

    void aNewHintStopsTheOldTimer() {
        manager->triggerOnboardingReady(QStringLiteral("fn"));
        QPointer<QTimer> first = timers.find(dismissTimer);
        manager->triggerTranslationModeHint(QStringLiteral("English"));
        QVERIFY(!first);
        QCOMPARE(visibleKind(), std::optional(HintType::translationMode));
    }

    void resetAllowsOnboardingAgain() {
        manager->triggerOnboardingReady(QStringLiteral("fn"));
        manager->trackShortPress(QStringLiteral("fn"));
        manager->startHandsFreeHintTimer(QStringLiteral("fn"));
        manager->resetAllHints();
        QVERIFY(!manager->activeHint());
        QVERIFY(!manager->handsFreeHintTimer());
        manager->triggerOnboardingReady(QStringLiteral("fn"));
        QCOMPARE(visibleKind(), std::optional(HintType::onboardingReady));
        manager->trackShortPress(QStringLiteral("fn"));
        QCOMPARE(visibleKind(), std::optional(HintType::onboardingUseVoice));
    }
};

ORVO_TEST_MAIN(tst_HintManager)
#include "tst_HintManager.moc"
