#include "../AccessibleReading.h"
#include "../OnboardingPages.h"

#include <CommonSettings/AppearanceState.h>
#include <CommonSettings/UserDefaults.h>
#include <CommonUI/Tokens.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/ProgramLanguage.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/OwnAccessibleTree.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/QuickItems.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

#include <MainApp/Views/Onboarding/OnboardingPermissions.h>
#include <MainApp/Views/Onboarding/Steps/MicTestStepModel.h>
#include <MainApp/Views/Onboarding/Steps/MiddleMouseStepModel.h>
#include <MainApp/Views/Onboarding/Steps/ShortcutStepModel.h>
#include <algorithm>
#include <optional>

using OrvoKeyboard::MicTestStepModel;
using OrvoKeyboard::MiddleMouseStepModel;
using OrvoKeyboard::ShortcutStepModel;
using TessimarCore::ShortcutConfiguration;
using M = TessimarCore::KeyModifiers;

namespace {

// What a press of a link did to the onboarding.
using Outcome = std::function<bool(OnboardingPages&)>;

} // namespace

Q_DECLARE_METATYPE(Outcome)

// Every onboarding step in each state a user meets, under the page harness (which fails on any QML
// warning), written light and dark by scripts/screenshots.
class tst_OnboardingView : public QObject {
    Q_OBJECT

    static bool settled(OnboardingPages& pages) {
        QQuickItem* step = pages.find(QStringLiteral("stepLoader"));
        return step && !step->childItems().isEmpty() && step->childItems().first()->opacity() == 1;
    }

private Q_SLOTS:
    void steps_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addRow("welcome") << 0 << ""
                                 << QStringList{"welcomeStepView", "getStartedButton", "welcomeBars"}
                                 << QStringList{"skipButton"};
        QTest::addRow("permissions, neither granted")
            << 1 << "none" << QStringList{"permissionDemo", "backButton"}
            << QStringList{"continueButton", "privacyFeatures", "skipButton"};
        QTest::addRow("permissions, the microphone granted")
            << 1 << "microphone" << QStringList{"permissionDemo", "backButton"}
            << QStringList{"continueButton", "privacyFeatures"};
        QTest::addRow("permissions, accessibility granted")
            << 1 << "accessibility" << QStringList{"permissionDemo", "backButton"}
            << QStringList{"continueButton", "privacyFeatures"};
        QTest::addRow("permissions, both granted")
            << 1 << "both" << QStringList{"continueButton", "privacyFeatures"}
            << QStringList{"permissionDemo", "backButton"};
        QTest::addRow("microphone test with its meter")
            << 2 << "meter" << QStringList{"meterCard", "micTestQuestion", "skipButton"}
            << QStringList{"noAudioInputCard", "noAudioInputWarning"};
        QTest::addRow("microphone test without input")
            << 2 << "noInput" << QStringList{"noAudioInputCard", "noAudioInputWarning", "retryButton"}
            << QStringList{"meterCard", "micTestQuestion"};
        QTest::addRow("voice-input shortcut, detecting")
            << 4 << "detecting" << QStringList{"detectionPanel", "tryPress", "keyboardCorner"}
            << QStringList{"customizePanel", "detectedText", "customShortcut", "skipButton"};
        QTest::addRow("voice-input shortcut, held")
            << 4 << "held" << QStringList{"detectedText", "keyboardCorner"} << QStringList{"tryPress"};
        QTest::addRow("voice-input shortcut, customising")
            << 4 << "customize" << QStringList{"customizePanel", "shortcutRecorderView", "keyboardCorner"}
            << QStringList{"detectionPanel", "customShortcut"};
        QTest::addRow("voice-input shortcut, recorded")
            << 4 << "recorded" << QStringList{"customizePanel", "customShortcut"}
            << QStringList{"keyboardCorner"};
        QTest::addRow("middle mouse without accessibility")
            << 5 << "noAccessibility" << QStringList{"permissionRow", "switchCard"}
            << QStringList{"parentDisabled"};
        QTest::addRow("middle mouse with hands-free off")
            << 5 << "handsFreeOff" << QStringList{"parentDisabled"} << QStringList{"permissionRow"};
        QTest::addRow("middle mouse, usable")
            << 5 << "usable" << QStringList{"switchCard"} << QStringList{"parentDisabled", "permissionRow"};
        QTest::addRow("translation shortcut, detecting")
            << 12 << "detecting" << QStringList{"translationShortcutStepView", "tryPress", "skipButton"}
            << QStringList{"detectedText"};
        QTest::addRow("translation shortcut, held")
            << 12 << "held" << QStringList{"detectedText", "keyboardCorner"} << QStringList{"tryPress"};
        QTest::addRow("ready") << 14 << ""
                               << QStringList{"readyStepView", "finishOnboardingButton", "appCapsules"}
                               << QStringList{"skipButton"};
    }
    void steps() {
        QFETCH(int, index);
        QFETCH(QString, state);
        // The microphone test restarts its capture whenever the device list changes, as it does all the
        // time on the harness's server while other test programs run: it gets a server of its own. One
        // that is not there fails the microphone's start.
        std::optional<PulseTestSources::PrivateServer> server;
        if (state == QLatin1String("meter"))
            QVERIFY(server.emplace().isRunning());
        OnboardingPages pages(state == QLatin1String("noInput") ? QStringLiteral("unix:/nonexistent/native")
                              : server                          ? server->address()
                                                                : QString());
        if (state == QLatin1String("handsFreeOff")) {
            ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
            configuration.handsFreeEnabled = false;
            configuration.save(pages.suiteName);
        }
        OrvoKeyboard::OnboardingPermissions& permissions = *pages.router->permissions();
        permissions.setMicrophoneGranted(state == QLatin1String("microphone") ||
                                         state == QLatin1String("both"));
        permissions.setAccessibilityGranted(
            state == QLatin1String("accessibility") || state == QLatin1String("both") ||
            state == QLatin1String("handsFreeOff") || state == QLatin1String("usable"));
        QVERIFY(pages.show(index));
        QTRY_VERIFY(settled(pages));

        if (auto* micTest = pages.stepModel<MicTestStepModel>()) {
            if (state == QLatin1String("noInput"))
                QTRY_VERIFY(micTest->monitor()->hasError());
            else {
                micTest->waveform()->setAudioLevel(0.7f);
                QTRY_VERIFY(micTest->waveform()->levelsAt().value(2) > 0.3);
            }
        }
        if (auto* shortcuts = pages.stepModel<ShortcutStepModel>()) {
            if (state == QLatin1String("held"))
                shortcuts->handleModifierState(index == 4 ? QStringLiteral("fnKey:pressed")
                                                          : QStringLiteral("translationToggle:pressed"));
            if (state == QLatin1String("customize") || state == QLatin1String("recorded"))
                shortcuts->setShowCustomize(true);
            if (state == QLatin1String("recorded")) {
                shortcuts->recorder()->click();
                pages.helper->sendRawKey(
                    QStringLiteral("keyDown:40:%1")
                        .arg((M::control() | M::leftControl() | M::option() | M::leftOption()).rawValue));
                QVERIFY(shortcuts->hasCustomShortcut());
            }
        }
        QFETCH(QStringList, shown);
        for (const QString& name : shown)
            QVERIFY2(TestSupport::isShown(pages.find(name)), qPrintable(name));
        QFETCH(QStringList, hidden);
        for (const QString& name : hidden)
            QVERIFY2(!TestSupport::isShown(pages.find(name)), qPrintable(name));
        if (state == QLatin1String("held")) {
            QQuickItem* trigger = pages.find(QStringLiteral("key:rightCtrl"));
            QVERIFY(trigger->property("isPressed").toBool());
            // Lit once its colour change has run.
            QTRY_COMPARE(trigger->property("color").value<QColor>().name(),
                         CommonUI::Tokens::shared().brandPrimary().name());
        }
        if (index == 14) {
            QTRY_COMPARE(pages.find(QStringLiteral("appCapsule13"))->opacity(), 1.0);
            // The finishing button stands inside the window.
            QQuickItem* finish = pages.find(QStringLiteral("finishOnboardingButton"));
            QVERIFY(finish->mapToScene(QPointF(0, finish->height())).y() <= 640);
        }

        const QString name =
            QStringLiteral("Onboarding-%1-%2")
                .arg(index, 2, 10, QLatin1Char('0'))
                .arg(QString(pages.router->stepName() + (state.isEmpty() ? "" : "-") + state));
        // A screen reader hears texts, never the keys behind them.
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        QVERIFY(!tree->isEmpty());
        const QStringList keys = AccessibleReading::textKeysAmong(*tree);
        QVERIFY2(keys.isEmpty(), qPrintable(keys.join(QStringLiteral(", "))));
        QVERIFY(pages.page->capture(name));
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // In every interface language, every button of each step lies inside the content of the main window at
    // its smallest size (1080 by 640 below the window's menu bar, as tst_MainScene shows). Below the menu bar
    // the permissions step's Continue was cut off by the window's bottom edge in every language but
    // English; the microphone test's in Japanese, and the rewrite practice's in Chinese, whose suggestion
    // card kept the height of its text wrapped a character a line.
    void buttonsInsideTheWindowInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("buttons");
        const QStringList languages =
            QStringList{QStringLiteral("en")} + TessimarCore::LocalizedStrings::translatedLanguages();
        for (const QString& language : languages) {
            QTest::addRow("%s, permissions, neither granted", qPrintable(language))
                << language << 1 << "none" << QStringList{"backButton", "allowButton"};
            QTest::addRow("%s, permissions, both granted", qPrintable(language))
                << language << 1 << "both" << QStringList{"continueButton"};
            for (int index = 0; index <= 14; ++index)
                if (index != 1)
                    QTest::addRow("%s, step %d", qPrintable(language), index)
                        << language << index << "" << QStringList();
        }
    }
    void buttonsInsideTheWindowInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(int, index);
        QFETCH(QString, state);
        QFETCH(QStringList, buttons);
        OrvoKeyboard::ProgramLanguage::apply(language);
        const auto english = qScopeGuard([] { OrvoKeyboard::ProgramLanguage::apply(QStringLiteral("en")); });
        OnboardingPages pages(QStringLiteral("unix:/nonexistent/native"));
        pages.router->permissions()->setMicrophoneGranted(state == QLatin1String("both"));
        pages.router->permissions()->setAccessibilityGranted(state == QLatin1String("both"));
        QVERIFY(pages.show(
            index, QSize(OrvoKeyboard::AppConfig::windowWidth, OrvoKeyboard::AppConfig::windowHeight)));
        QTRY_VERIFY(settled(pages));
        QQuickView& window = pages.page->window();
        QCOMPARE(window.size(),
                 QSize(OrvoKeyboard::AppConfig::windowWidth, OrvoKeyboard::AppConfig::windowHeight));
        for (const QString& name : buttons)
            QVERIFY2(TestSupport::isShown(pages.find(name)), qPrintable(name));
        QStringList outside;
        int seen = 0;
        const QRectF inside(QPointF(0, 0), QSizeF(window.size()));
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (!TestSupport::isShown(item))
                return;
            if (item->inherits("QQuickAbstractButton")) {
                ++seen;
                const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                if (!inside.contains(box))
                    outside.append(QStringLiteral("%1 at %2,%3 %4x%5")
                                       .arg(item->objectName().isEmpty()
                                                ? QString::fromLatin1(item->metaObject()->className())
                                                : item->objectName())
                                       .arg(box.x())
                                       .arg(box.y())
                                       .arg(box.width())
                                       .arg(box.height()));
            }
            for (QQuickItem* child : item->childItems())
                visit(child);
        };
        visit(window.contentItem());
        QVERIFY(seen > 0);
        QVERIFY2(outside.isEmpty(), qPrintable(pages.router->stepName() + QStringLiteral(": ") +
                                               outside.join(QStringLiteral("; "))));
        if (index == 1)
            QVERIFY(
                pages.page->capture(QStringLiteral("Onboarding-01-permissions-%1-%2").arg(state, language)));
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // Tab brings a keyboard user to the onboarding's links: skip, customise the shortcut, open the
    // accessibility settings. A ring shows around the link, a screen reader hears a push button named by
    // its shown text, and Space or Return presses it.
    void theLinksTakeTheKeyboard_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("textKey");
        QTest::addColumn<int>("key");
        QTest::addColumn<Outcome>("outcome");
        QTest::addRow("skip the microphone test, with Space")
            << 2 << "skipButton"
            << "onboarding.button.skip" << int(Qt::Key_Space)
            << Outcome([](OnboardingPages& pages) { return pages.state.currentStep() == 3; });
        QTest::addRow("skip the translation shortcut, with Return")
            << 12 << "skipButton"
            << "onboarding.button.skip" << int(Qt::Key_Return)
            << Outcome([](OnboardingPages& pages) { return pages.state.currentStep() == 13; });
        QTest::addRow("customise the shortcut, with Space")
            << 4 << "customizeLink"
            << "onboarding.shortcuts.customizeHint" << int(Qt::Key_Space)
            << Outcome([](OnboardingPages& pages) {
                   auto* step = pages.stepModel<ShortcutStepModel>();
                   return step && step->showCustomize();
               });
        QTest::addRow("open the accessibility settings, with Return")
            << 5 << "openSettingsLink"
            << "onboarding.accessibility.openSettings" << int(Qt::Key_Return)
            << Outcome([](OnboardingPages& pages) {
                   return pages.router->permissions()->accessibilityRetryGeneration() == 1;
               });
    }
    void theLinksTakeTheKeyboard() {
        QFETCH(int, index);
        QFETCH(QString, link);
        QFETCH(QString, textKey);
        QFETCH(int, key);
        QFETCH(Outcome, outcome);
        OnboardingPages pages;
        pages.router->permissions()->setAccessibilityGranted(false);
        QVERIFY(pages.show(index));
        QTRY_VERIFY(settled(pages));
        QQuickView& window = pages.page->window();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QQuickItem* target = pages.find(link);
        QVERIFY(TestSupport::isShown(target));

        QVERIFY2(TestSupport::tabTo(window, target), qPrintable(link));
        QVERIFY(target->property("visualFocus").toBool());
        QVERIFY(target->findChild<QQuickItem*>(QStringLiteral("focusRing"))->isVisible());
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        const std::optional<AccessibleReading::Node> focused = AccessibleReading::focused(*tree);
        QVERIFY2(focused, qPrintable(TestSupport::AccessibleApplication::describe(*tree)));
        QCOMPARE(focused->role, QStringLiteral("push button"));
        QCOMPARE(focused->name, TessimarCore::LocalizedStrings::localized(textKey));
        QVERIFY(pages.page->capture(QStringLiteral("Onboarding-focus-") + link));

        TestSupport::sendKey(window, Qt::Key(key), key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QTRY_VERIFY(outcome(pages));
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }

    // The retry button's symbol reads against the button in either scheme: as the button's own icon,
    // untinted, it was white on the light button.
    void theRetrySymbolStandsOut() {
        OnboardingPages pages(QStringLiteral("unix:/nonexistent/native"));
        QVERIFY(pages.show(2));
        QTRY_VERIFY(settled(pages));
        QTRY_VERIFY(pages.stepModel<MicTestStepModel>()->monitor()->hasError());
        QQuickItem* symbol = pages.find(QStringLiteral("retrySymbol"));
        QVERIFY(symbol);
        CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
        const std::optional<CommonSettings::ColorScheme> before = appearance.preference();
        for (const CommonSettings::ColorScheme scheme :
             {CommonSettings::ColorScheme::light, CommonSettings::ColorScheme::dark}) {
            appearance.setPreference(scheme);
            const QImage shot = pages.page->grab();
            const QRect area = symbol->mapRectToScene(symbol->boundingRect()).toAlignedRect();
            int lightest = 0;
            int darkest = 255;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const int grey = qGray(shot.pixel(QPoint(x, y) * shot.devicePixelRatio()));
                    lightest = std::max(lightest, grey);
                    darkest = std::min(darkest, grey);
                }
            QVERIFY2(lightest - darkest > 100,
                     qPrintable(QStringLiteral("%1 to %2").arg(darkest).arg(lightest)));
        }
        appearance.setPreference(before);
        ORVO_VERIFY_NO_QML_WARNINGS(*pages.page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_OnboardingView>(argc, argv);
}
#include "tst_OnboardingView.moc"
