#include "../ProgramChannelPair.h"

#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QTest>
#include <QUuid>

#include <MainApp/Views/Onboarding/OnboardingPermissions.h>
#include <MainApp/Views/Onboarding/Steps/MiddleMouseStepModel.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::MiddleMouseStepModel;
using OrvoKeyboard::OnboardingPermissions;
using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;

// The middle-mouse step over a configuration in a suite of the test's own, telling a helper stand-in on the
// session bus to reload.
class tst_MiddleMouseStep : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramChannelPair> channels;
    QStringList reloads;
    QString suite;

    OnboardingPermissions::Collaborators permissionCollaborators() {
        OnboardingPermissions::Collaborators made;
        made.helperRuns = [] { return true; };
        made.microphoneAvailable = []() -> QCoro::Task<bool> { co_return true; };
        return made;
    }
    bool settle() {
        const qsizetype before = reloads.size();
        channels->mainProgram.post(AppConfig::commandNotification(), QStringLiteral("settle"));
        const bool arrived = QTest::qWaitFor([&] { return reloads.mid(before).contains("settle"); });
        reloads.removeAll(QStringLiteral("settle"));
        return arrived;
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        channels = std::make_unique<ProgramChannelPair>(QStringLiteral("middlemouse"));
        QVERIFY(channels->isRegistered());
        connect(
            &channels->helper, &OrvoKeyboard::InterProcessChannel::received, this,
            [this](const QString& name, const std::optional<QString>& object, const QVariantMap& userInfo) {
                if (name == AppConfig::commandNotification() && userInfo.isEmpty())
                    reloads.append(object.value_or(QString()));
            });
    }
    void init() {
        reloads.clear();
        suite = QStringLiteral("middle-mouse-") + QUuid::createUuid().toString(QUuid::Id128);
    }
    void cleanup() { ShortcutConfiguration::removeSaved(suite); }

    // The switch works only with hands-free mode on and the accessibility permission granted; the notes
    // say which is missing.
    void enabling_data() {
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("enabled");
        QTest::addRow("both") << true << true << true;
        QTest::addRow("hands-free off") << false << true << false;
        QTest::addRow("accessibility not granted") << true << false << false;
        QTest::addRow("neither") << false << false << false;
    }
    void enabling() {
        QFETCH(bool, handsFree);
        QFETCH(bool, accessibility);
        ShortcutConfiguration stored = ShortcutConfiguration::defaultConfiguration();
        stored.handsFreeEnabled = handsFree;
        stored.middleMouseHandsFreeEnabled = true;
        stored.save(suite);
        OnboardingPermissions permissions(permissionCollaborators());
        MiddleMouseStepModel step({suite, &channels->mainProgram}, permissions);
        step.appeared();
        QSignalSpy changed(&step, &MiddleMouseStepModel::changed);
        permissions.setAccessibilityGranted(accessibility);
        QCOMPARE(changed.isEmpty(), !accessibility);
        QTEST(step.switchEnabled(), "enabled");
        QCOMPARE(step.handsFreeEnabled(), handsFree);
        QCOMPARE(step.accessibilityGranted(), accessibility);
        // The stored value shows, whether it takes effect or not.
        QVERIFY(step.middleMouseEnabled());
    }

    // On, then off: two writes and two reloads; every other field keeps what the store holds at each
    // moment, also a change made elsewhere after the step appeared.
    void onThenOffWritesOnlyTheSwitch() {
        OnboardingPermissions permissions(permissionCollaborators());
        MiddleMouseStepModel step({suite, &channels->mainProgram}, permissions);
        step.appeared();
        ShortcutConfiguration elsewhere = ShortcutConfiguration::load(suite);
        elsewhere.translationToggle = {KeyboardShortcut::ctrlShift()};
        elsewhere.handsFreeEnabled = false;
        elsewhere.save(suite);
        step.setMiddleMouseEnabled(true);
        ShortcutConfiguration stored = ShortcutConfiguration::load(suite);
        QVERIFY(stored.middleMouseHandsFreeEnabled);
        QCOMPARE(stored.translationToggle, QList<KeyboardShortcut>{KeyboardShortcut::ctrlShift()});
        QVERIFY(!stored.handsFreeEnabled);
        step.setMiddleMouseEnabled(false);
        stored = ShortcutConfiguration::load(suite);
        QVERIFY(!stored.middleMouseHandsFreeEnabled);
        QCOMPARE(stored.translationToggle, QList<KeyboardShortcut>{KeyboardShortcut::ctrlShift()});
        QCOMPARE(step.shortcutConfig(), stored);
        QVERIFY(settle());
        QCOMPARE(reloads, (QStringList{"reloadShortcutConfiguration", "reloadShortcutConfiguration"}));
    }

    // Coming back to the program reads the configuration again; the accessibility link asks for it.
    void activationReloads() {
        OnboardingPermissions permissions(permissionCollaborators());
        MiddleMouseStepModel step({suite, &channels->mainProgram}, permissions);
        step.appeared();
        QVERIFY(step.handsFreeEnabled());
        ShortcutConfiguration elsewhere = ShortcutConfiguration::load(suite);
        elsewhere.handsFreeEnabled = false;
        elsewhere.save(suite);
        QVERIFY(step.handsFreeEnabled());
        QSignalSpy changed(&step, &MiddleMouseStepModel::changed);
        step.applicationDidBecomeActive();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!step.handsFreeEnabled());
        QVERIFY(!step.switchEnabled());
        step.requestAccessibility();
        QCOMPARE(permissions.accessibilityRetryGeneration(), 1);
    }
};

ORVO_TEST_MAIN(tst_MiddleMouseStep)
#include "tst_MiddleMouseStep.moc"
