#include "../ProgramChannelPair.h"
#include "../ScriptedKeyDetectionHelper.h"
#include "../VirtualClock.h"

#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QTest>
#include <QUuid>

#include <MainApp/Views/Onboarding/Steps/ShortcutStepModel.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::ShortcutStepModel;
using OrvoKeyboard::ShortcutStepParameters;
using TessimarCore::KeyboardShortcut;
using TessimarCore::ShortcutConfiguration;
using M = TessimarCore::KeyModifiers;
using Shortcuts = QList<KeyboardShortcut>;

Q_DECLARE_METATYPE(Shortcuts)

// The onboarding's two shortcut steps against a scripted helper on the virtual clock, their configuration
// in a suite of the test's own and the reload announced to a helper stand-in on the session bus.
class tst_ShortcutStepModel : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramChannelPair> channels;
    QStringList reloads;
    VirtualClock clock;
    std::shared_ptr<ScriptedKeyDetectionHelper> helper;
    QString suite;

    std::unique_ptr<ShortcutStepModel>
    make(const ShortcutStepParameters& parameters,
         OrvoKeyboard::AppRuntime::Mode mode = OrvoKeyboard::AppRuntime::Mode::unitTest) {
        ShortcutStepModel::Collaborators collaborators;
        collaborators.mode = mode;
        collaborators.suiteName = suite;
        collaborators.channel = &channels->mainProgram;
        collaborators.keyDetection.transport = helper;
        collaborators.keyDetection.now = [this] { return clock.seconds(); };
        collaborators.keyDetection.sleep = [this](std::chrono::milliseconds duration,
                                                  CommonKit::CancellationToken token) {
            return clock.sleep(duration, token);
        };
        collaborators.recorderSleep = collaborators.keyDetection.sleep;
        return std::make_unique<ShortcutStepModel>(parameters, std::move(collaborators));
    }
    static const ShortcutStepParameters& parameters(const QString& step) {
        return step == QLatin1String("voice") ? ShortcutStepParameters::voiceInput()
                                              : ShortcutStepParameters::translation();
    }
    // The helper reports a modifier state to the session it granted last.
    void report(const QString& state) {
        const auto enters = helper->postsNamed(AppConfig::enterDetectionModeNotification());
        QVERIFY(!enters.isEmpty());
        helper->deliver(AppConfig::modifierKeyStateNotification(), state, enters.last().second.userInfo);
    }
    // Records `shortcut` through the step's recorder as the helper reports its keys.
    void record(ShortcutStepModel& step, const QString& rawKey) {
        step.setShowCustomize(true);
        step.recorder()->click();
        helper->sendRawKey(rawKey);
    }
    bool settle() {
        const qsizetype before = reloads.size();
        channels->mainProgram.post(AppConfig::commandNotification(), QStringLiteral("settle"));
        const bool arrived = QTest::qWaitFor([&] { return reloads.mid(before).contains("settle"); });
        reloads.removeAll(QStringLiteral("settle"));
        return arrived;
    }
    static QString keyDown(quint16 keyCode, M modifiers) {
        return QStringLiteral("keyDown:%1:%2").arg(keyCode).arg(modifiers.rawValue);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        channels = std::make_unique<ProgramChannelPair>(QStringLiteral("shortcutsteps"));
        QVERIFY(channels->isRegistered());
        connect(&channels->helper, &OrvoKeyboard::InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                    if (name == AppConfig::commandNotification())
                        reloads.append(object.value_or(QString()));
                });
    }
    void init() {
        clock = VirtualClock();
        clock.holdAt(0ms);
        helper = std::make_shared<ScriptedKeyDetectionHelper>(clock);
        reloads.clear();
        suite = QStringLiteral("shortcut-steps-") + QUuid::createUuid().toString(QUuid::Id128);
    }
    void cleanup() {
        ShortcutConfiguration::removeSaved(suite);
        TestSupport::CapturingLog::uninstall();
    }

    // What the helper's modifier-state strings do to each step: the first press of the watched trigger
    // verifies it, its state lights the keyboard, and everything else changes nothing.
    void states_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("verified");
        QTest::addRow("voice: a release before any press only clears")
            << "voice" << QStringList{"fnKey:released"} << false << false;
        QTest::addRow("voice: the trigger's press verifies")
            << "voice" << QStringList{"fnKey:pressed"} << true << true;
        QTest::addRow("voice: the backup's press verifies as well")
            << "voice" << QStringList{"ctrlOption:pressed"} << true << true;
        QTest::addRow("voice: a release keeps the verification")
            << "voice" << QStringList{"fnKey:pressed", "fnKey:released"} << false << true;
        QTest::addRow("voice: the translation trigger changes nothing")
            << "voice" << QStringList{"translationToggle:pressed"} << false << false;
        QTest::addRow("voice: the hands-free trigger changes nothing")
            << "voice" << QStringList{"handsFreeToggle:pressed"} << false << false;
        QTest::addRow("voice: an accepted prefix without the pressed ending")
            << "voice" << QStringList{"fnKey:pressed", "fnKey:held"} << false << true;
        QTest::addRow("voice: a second press after the verification")
            << "voice" << QStringList{"fnKey:pressed", "fnKey:released", "fnKey:pressed"} << true << true;
        QTest::addRow("translation: the voice trigger changes nothing")
            << "translation" << QStringList{"fnKey:pressed", "ctrlOption:pressed"} << false << false;
        QTest::addRow("translation: its trigger's press verifies")
            << "translation" << QStringList{"translationToggle:pressed"} << true << true;
        QTest::addRow("translation: a release before any press only clears")
            << "translation" << QStringList{"translationToggle:released"} << false << false;
    }
    void states() {
        QFETCH(QString, step);
        QFETCH(QStringList, states);
        const auto log = TestSupport::CapturingLog::install();
        const auto model = make(parameters(step));
        model->appeared();
        QCOMPARE(model->keyDetection().state(), OrvoKeyboard::KeyDetectionClient::State::ready);
        for (const QString& state : states)
            report(state);
        QTEST(model->isShortcutPressed(), "pressed");
        QFETCH(bool, verified);
        QCOMPARE(model->hasVerifiedShortcut(), verified);
        QCOMPARE(model->continueEnabled(), verified);
        QCOMPARE(log->count(parameters(step).verifiedLogLine), verified ? 1 : 0);
        QCOMPARE(log->count(parameters(step).setupLogLine), 1);
    }

    // A recorded shortcut replaces entry 0 of the step's list (the backup stays), is stored at once and
    // announced; the other list is left as it was.
    void recording_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<Shortcuts>("before");
        QTest::addColumn<Shortcuts>("after");
        const KeyboardShortcut recorded{40, M::control() | M::leftControl() | M::option() | M::leftOption()};
        QTest::addRow("voice, the default list")
            << "voice" << Shortcuts{KeyboardShortcut::fn(), KeyboardShortcut::ctrlOption()}
            << Shortcuts{recorded, KeyboardShortcut::ctrlOption()};
        QTest::addRow("voice, an empty list") << "voice" << Shortcuts{} << Shortcuts{recorded};
        QTest::addRow("translation, the default list")
            << "translation" << Shortcuts{KeyboardShortcut::fnShift(), KeyboardShortcut::ctrlShift()}
            << Shortcuts{recorded, KeyboardShortcut::ctrlShift()};
    }
    void recording() {
        QFETCH(QString, step);
        QFETCH(Shortcuts, before);
        const auto log = TestSupport::CapturingLog::install();
        const ShortcutStepParameters& chosen = parameters(step);
        ShortcutConfiguration stored = ShortcutConfiguration::defaultConfiguration();
        stored.*chosen.list = before;
        stored.save(suite);
        const Shortcuts otherList =
            step == QLatin1String("voice") ? stored.translationToggle : stored.primaryModifiers;
        const auto model = make(chosen);
        model->appeared();
        record(*model, keyDown(40, M::control() | M::leftControl() | M::option() | M::leftOption()));
        QVERIFY(model->hasCustomShortcut());
        QVERIFY(model->continueEnabled());
        QCOMPARE(model->customShortcutText(), QStringLiteral("Left Ctrl + Left Alt + K"));
        const ShortcutConfiguration saved = ShortcutConfiguration::load(suite);
        QTEST(saved.*chosen.list, "after");
        QCOMPARE(step == QLatin1String("voice") ? saved.translationToggle : saved.primaryModifiers,
                 otherList);
        QCOMPARE(model->shortcutConfig(), saved);
        QVERIFY(settle());
        QCOMPARE(reloads, QStringList{"reloadShortcutConfiguration"});
        QCOMPARE(log->count(chosen.savedLogLine + QStringLiteral("Left Ctrl + Left Alt + K")), 1);
    }

    // A recording the validator rejects changes nothing: no shortcut, nothing stored, nothing announced.
    void aRejectedRecordingChangesNothing() {
        const auto model = make(ShortcutStepParameters::voiceInput());
        model->appeared();
        record(*model, keyDown(40, M::none()));
        QVERIFY(model->recorder()->validationResult().has_value());
        QVERIFY(!model->hasCustomShortcut());
        QVERIFY(!model->continueEnabled());
        QVERIFY(
            !CommonSettings::UserDefaults::suite(suite)->contains(ShortcutConfiguration::userDefaultsKey));
        QVERIFY(settle());
        QVERIFY(reloads.isEmpty());
    }

    // A setting stored after the step appeared (the settings page beside the onboarding's window) survives
    // a recorded shortcut: the save starts from the store, not from the step's copy.
    void aChangeMadeElsewhereSurvivesARecording() {
        const auto model = make(ShortcutStepParameters::voiceInput());
        model->appeared();
        ShortcutConfiguration elsewhere = ShortcutConfiguration::load(suite);
        elsewhere.middleMouseHandsFreeEnabled = true;
        elsewhere.save(suite);
        record(*model, keyDown(40, M::control() | M::leftControl()));
        const ShortcutConfiguration saved = ShortcutConfiguration::load(suite);
        QVERIFY(saved.middleMouseHandsFreeEnabled);
        QCOMPARE(saved.primaryModifiers.first(), (KeyboardShortcut{40, M::control() | M::leftControl()}));
        // A second recording is checked against the configuration that holds the first.
        QVERIFY(model->shortcutConfig().middleMouseHandsFreeEnabled);
    }

    // Detection runs from appearing to leaving, except while the customise panel is open (the recorder
    // runs its own); closing the panel asks again.
    void detectionFollowsThePanels() {
        const auto model = make(ShortcutStepParameters::voiceInput());
        const auto enters = [&] {
            return helper->postsNamed(AppConfig::enterDetectionModeNotification()).size();
        };
        const auto exits = [&] {
            return helper->postsNamed(AppConfig::exitDetectionModeNotification()).size();
        };
        model->appeared();
        QCOMPARE(enters(), 1);
        QCOMPARE(helper->postsNamed(AppConfig::enterDetectionModeNotification()).last().second.object,
                 std::optional<QString>(QStringLiteral("modifierOnly")));
        model->setShowCustomize(true);
        QCOMPARE(exits(), 1);
        QVERIFY(!model->keyDetection().isActive());
        model->setShowCustomize(false);
        QCOMPARE(enters(), 2);
        model->disappeared();
        QCOMPARE(exits(), 2);
        QVERIFY(!model->keyDetection().isActive());
    }

    // In a preview nothing is asked of the helper.
    void aPreviewAsksNothing() {
        const auto model =
            make(ShortcutStepParameters::voiceInput(), OrvoKeyboard::AppRuntime::Mode::preview);
        model->appeared();
        model->disappeared();
        QVERIFY(helper->posts.isEmpty());
    }
};

ORVO_TEST_MAIN(tst_ShortcutStepModel)
#include "tst_ShortcutStepModel.moc"
