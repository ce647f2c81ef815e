#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TestSupport/BusMonitor.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <MainApp/Services/BusKeyDetectionTransport.h>
#include <MainApp/Views/Onboarding/OnboardingPermissions.h>
#include <MainApp/Views/Onboarding/Steps/ShortcutStepModel.h>
#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::KeyDetectionClient;
using OrvoKeyboard::ShortcutStepModel;
using OrvoKeyboard::ShortcutStepParameters;
using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;
using TestSupport::HelperEndToEnd;
using M = TessimarCore::KeyModifiers;

// The onboarding's permission and shortcut steps against the real helper in a desktop of its own, the test
// program speaking as the main program: the helper answers the accessibility request and reports the keys
// the user holds (XTest) while a step asks for them.
class tst_OnboardingWithHelper : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> desktop;
    // What this program posts to the helper, as the bus carries it.
    std::unique_ptr<TestSupport::BusMonitor> bus;

    std::unique_ptr<ShortcutStepModel> step(const ShortcutStepParameters& parameters) {
        ShortcutStepModel::Collaborators collaborators;
        collaborators.mode = OrvoKeyboard::AppRuntime::Mode::unitTest;
        collaborators.channel = &desktop->mainProgram();
        collaborators.keyDetection.transport =
            std::make_shared<OrvoKeyboard::BusKeyDetectionTransport>(desktop->mainProgram());
        return std::make_unique<ShortcutStepModel>(parameters, std::move(collaborators));
    }
    static bool isReady(KeyDetectionClient& client) {
        return client.state() == KeyDetectionClient::State::ready;
    }
    QString helperBusName() const {
        return InterProcessChannel::busName(InterProcessChannel::Role::helperApplication);
    }

private Q_SLOTS:
    void initTestCase() {
        desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(desktop->start(), qPrintable(desktop->failure()));
        bus = std::make_unique<TestSupport::BusMonitor>();
        QVERIFY(QTest::qWaitFor([&] { return bus->isRunning(); }, 30'000));
    }
    void cleanupTestCase() {
        bus.reset();
        if (desktop)
            QVERIFY2(desktop->stopHelper(), qPrintable(desktop->failure()));
        desktop.reset();
    }
    void init() { ShortcutConfiguration::removeSaved(AppConfig::appGroupId()); }

    // The helper turns the desktop's accessibility on when asked and answers granted.
    void theHelperGrantsAccessibility() {
        OrvoKeyboard::OnboardingPermissions::Collaborators collaborators;
        collaborators.channel = &desktop->mainProgram();
        collaborators.helperRuns = [] { return true; };
        collaborators.microphoneAvailable = []() -> QCoro::Task<bool> { co_return true; };
        OrvoKeyboard::OnboardingPermissions permissions(std::move(collaborators));
        permissions.setupPermissionListener();
        permissions.requestAccessibilityPermission();
        QVERIFY(QTest::qWaitFor([&] { return permissions.accessibilityGranted(); }, 30'000));
        QVERIFY(permissions.accessibilityRequestAcknowledged());
    }

    // Holding Right Ctrl proves the voice-input trigger; Right Ctrl with Shift the translation trigger.
    void holdingTheTriggerVerifiesIt_data() {
        QTest::addColumn<bool>("translation");
        QTest::addRow("the voice-input step and Right Ctrl") << false;
        QTest::addRow("the translation step and Right Ctrl with Shift") << true;
    }
    void holdingTheTriggerVerifiesIt() {
        QFETCH(bool, translation);
        const auto model =
            step(translation ? ShortcutStepParameters::translation() : ShortcutStepParameters::voiceInput());
        model->appeared();
        QVERIFY(QTest::qWaitFor([&] { return isReady(model->keyDetection()); }, 30'000));
        TestSupport::XTestInput& user = desktop->user();
        user.press(XK_Control_R);
        if (translation)
            user.press(XK_Shift_L);
        QVERIFY(QTest::qWaitFor([&] { return model->isShortcutPressed(); }, 30'000));
        QVERIFY(model->hasVerifiedShortcut());
        if (translation)
            user.release(XK_Shift_L);
        user.release(XK_Control_R);
        // The helper reports the voice-input trigger's release; its translation toggle reports none.
        if (!translation)
            QVERIFY(QTest::qWaitFor([&] { return !model->isShortcutPressed(); }, 30'000));
        QVERIFY(model->hasVerifiedShortcut());
        // Leaving the step ends its request.
        const int exits = bus->posts(helperBusName()).count(AppConfig::exitDetectionModeNotification());
        model->disappeared();
        QVERIFY(bus->waitForPost(helperBusName(), AppConfig::exitDetectionModeNotification(), exits + 1));
    }

    // A shortcut recorded through the helper replaces the trigger (the backup stays), is announced, and
    // the helper's next detection matches it. The middle-mouse switch turned on after the step appeared (as
    // the settings page beside the onboarding's window does) stays on.
    void aRecordedShortcutIsTheNextTrigger() {
        const auto model = step(ShortcutStepParameters::voiceInput());
        model->appeared();
        QVERIFY(QTest::qWaitFor([&] { return isReady(model->keyDetection()); }, 30'000));
        ShortcutConfiguration elsewhere = ShortcutConfiguration::load(AppConfig::appGroupId());
        elsewhere.middleMouseHandsFreeEnabled = true;
        elsewhere.save(AppConfig::appGroupId());
        const int commands = bus->posts(helperBusName()).count(AppConfig::commandNotification());
        model->setShowCustomize(true);
        model->recorder()->click();
        QVERIFY(QTest::qWaitFor(
            [&] { return model->recorder()->clientStateName() == QLatin1String("ready"); }, 30'000));
        TestSupport::XTestInput& user = desktop->user();
        user.press(XK_Control_L);
        user.press(XK_Alt_L);
        user.release(XK_Alt_L);
        user.release(XK_Control_L);
        QVERIFY(QTest::qWaitFor([&] { return model->hasCustomShortcut(); }, 30'000));
        const KeyboardShortcut recorded{std::nullopt,
                                        M::control() | M::leftControl() | M::option() | M::leftOption()};
        QCOMPARE(model->customShortcut(), std::optional(recorded));
        const ShortcutConfiguration saved = ShortcutConfiguration::load(AppConfig::appGroupId());
        QCOMPARE(saved.primaryModifiers, (QList<KeyboardShortcut>{recorded, KeyboardShortcut::ctrlOption()}));
        QVERIFY(saved.middleMouseHandsFreeEnabled);
        QVERIFY(bus->waitForPost(helperBusName(), AppConfig::commandNotification(), commands + 1));

        // Back to detection: the helper, reloaded, reports the new shortcut as the voice-input trigger.
        model->setShowCustomize(false);
        QVERIFY(QTest::qWaitFor([&] { return isReady(model->keyDetection()); }, 30'000));
        user.press(XK_Control_L);
        user.press(XK_Alt_L);
        QVERIFY(QTest::qWaitFor([&] { return model->isShortcutPressed(); }, 30'000));
        user.release(XK_Alt_L);
        user.release(XK_Control_L);
        QVERIFY(QTest::qWaitFor([&] { return !model->isShortcutPressed(); }, 30'000));
        model->disappeared();
    }
};

ORVO_TEST_MAIN(tst_OnboardingWithHelper)
#include "tst_OnboardingWithHelper.moc"
