#include "Settings/SettingsFixture.h"

#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/Settings/ShortcutSettings.h>
#include <functional>

using namespace OrvoKeyboard;
using TessimarCore::KeyboardShortcut;
using TessimarCore::KeyModifiers;
using TessimarCore::ShortcutConfiguration;
using Action = ShortcutSettings::Action;

using Edit = std::function<void(ShortcutConfiguration&)>;
using Step = std::function<void(ShortcutSettings&)>;
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(QList<Step>)

namespace {

constexpr quint16 space = 49;
constexpr quint16 f5 = 96;
const KeyboardShortcut ctrlOptionSpace{space, KeyModifiers::ctrlOption()};

ShortcutConfiguration edited(const Edit& edit) {
    ShortcutConfiguration configuration = ShortcutConfiguration::defaultConfiguration();
    if (edit)
        edit(configuration);
    return configuration;
}

// Translation off, on the same key as voice input: turning it on would clash.
void clashingTranslation(ShortcutConfiguration& configuration) {
    configuration.translationEnabled = false;
    configuration.translationToggle = {KeyboardShortcut::fn(), KeyboardShortcut::ctrlShift()};
}
// A cancel key that equals the hands-free backup: harmless until backups are on.
void cancelOnTheHandsFreeBackup(ShortcutConfiguration& configuration) {
    configuration.setCancelKey({ctrlOptionSpace});
}

} // namespace

// The shortcuts card's bindings over a real App Group suite, with a fake helper on the session bus: what
// each edit stores, how many reload requests reach the helper, and which changes are refused with the
// validator's error (saving nothing).
class tst_ShortcutSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> fixture;

    std::unique_ptr<SettingsViewModel> page(const ShortcutConfiguration& stored) {
        stored.save(AppConfig::appGroupId());
        auto made = std::make_unique<SettingsViewModel>(fixture->collaborators());
        // The activation's own notice.
        if (fixture->heardByHelper() != QStringList{QStringLiteral("queryPermissionStatus")})
            return nullptr;
        fixture->heard.clear();
        return made;
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        fixture = std::make_unique<SettingsFixture>(QStringLiteral("shortcutsettings"));
        QVERIFY(fixture->channels.isRegistered());
    }
    void init() { fixture->reset(); }
    void cleanupTestCase() { fixture.reset(); }

    void editsStoreTheConfigurationOnce_data() {
        QTest::addColumn<Edit>("stored");
        QTest::addColumn<QList<Step>>("steps");
        // Applied to the stored configuration; none: nothing new is stored.
        QTest::addColumn<Edit>("saved");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<int>("reloads");
        QTest::addColumn<bool>("showsError");

        QTest::addRow("turning hands-free off stores only that switch")
            << Edit()
            << QList<Step>{[](ShortcutSettings& s) { s.setShortcutEnabled(Action::handsFree, false); }}
            << Edit([](ShortcutConfiguration& c) { c.handsFreeEnabled = false; }) << true << 1 << false;
        QTest::addRow("clearing the hands-free primary leaves Fn alone and drops its backup")
            << Edit()
            << QList<Step>{[](ShortcutSettings& s) { s.setPrimaryShortcut(Action::handsFree, std::nullopt); }}
            << Edit([](ShortcutConfiguration& c) { c.handsFreeToggle = {KeyboardShortcut::fn()}; }) << true
            << 1 << false;
        QTest::addRow("a primary replaces the first entry and keeps the backup")
            << Edit() << QList<Step>{[](ShortcutSettings& s) {
                   s.setPrimaryShortcut(Action::translation, KeyboardShortcut{f5, KeyModifiers::none()});
               }}
            << Edit([](ShortcutConfiguration& c) {
                   c.translationToggle[0] = {f5, KeyModifiers::none()};
               })
            << true << 1 << false;
        QTest::addRow("a backup on an empty list puts Control+Option first")
            << Edit([](ShortcutConfiguration& c) { c.translationToggle.clear(); })
            << QList<Step>{[](ShortcutSettings& s) {
                   s.setBackupShortcut(Action::translation, KeyboardShortcut{f5, KeyModifiers::control()});
               }}
            << Edit([](ShortcutConfiguration& c) {
                   c.translationToggle = {KeyboardShortcut::ctrlOption(), {f5, KeyModifiers::control()}};
               })
            << true << 1 << false;
        QTest::addRow("a backup on a one-entry list is appended") << Edit([](ShortcutConfiguration& c) {
            c.handsFreeToggle = {KeyboardShortcut::fnSpace()};
        }) << QList<Step>{[](ShortcutSettings& s) {
            s.setBackupShortcut(Action::handsFree, KeyboardShortcut{f5, KeyModifiers::control()});
        }} << Edit([](ShortcutConfiguration& c) {
            c.handsFreeToggle = {KeyboardShortcut::fnSpace(), {f5, KeyModifiers::control()}};
        }) << true << 1 << false;
        QTest::addRow("clearing a backup sets Control+Option")
            << Edit()
            << QList<Step>{[](ShortcutSettings& s) { s.setBackupShortcut(Action::handsFree, std::nullopt); }}
            << Edit([](ShortcutConfiguration& c) { c.handsFreeToggle[1] = KeyboardShortcut::ctrlOption(); })
            << true << 1 << false;
        QTest::addRow("a cancel key of its own is stored alone")
            << Edit() << QList<Step>{[](ShortcutSettings& s) {
                   s.setCancelShortcut(KeyboardShortcut{f5, KeyModifiers::none()});
               }}
            << Edit([](ShortcutConfiguration& c) {
                   c.setCancelKey({{f5, KeyModifiers::none()}});
               })
            << true << 1 << false;
        QTest::addRow("no cancel key is ignored")
            << Edit() << QList<Step>{[](ShortcutSettings& s) { s.setCancelShortcut(std::nullopt); }} << Edit()
            << false << 0 << false;
        QTest::addRow("a refused enable shows the error and stores nothing")
            << Edit(clashingTranslation)
            << QList<Step>{[](ShortcutSettings& s) { s.setShortcutEnabled(Action::translation, true); }}
            << Edit() << false << 0 << true;
        QTest::addRow("switching another action off after a refusal succeeds and clears the error")
            << Edit(clashingTranslation)
            << QList<Step>{[](ShortcutSettings& s) { s.setShortcutEnabled(Action::translation, true); },
                           [](ShortcutSettings& s) { s.setShortcutEnabled(Action::handsFree, false); }}
            << Edit([](ShortcutConfiguration& c) {
                   clashingTranslation(c);
                   c.handsFreeEnabled = false;
               })
            << true << 1 << false;
        QTest::addRow("backups that would clash with the cancel key are refused")
            << Edit(cancelOnTheHandsFreeBackup)
            << QList<Step>{[](ShortcutSettings& s) { s.setEnableBackupShortcuts(true); }} << Edit() << false
            << 0 << true;
        QTest::addRow("backups turn on and off")
            << Edit()
            << QList<Step>{[](ShortcutSettings& s) { s.setEnableBackupShortcuts(true); },
                           [](ShortcutSettings& s) { s.setEnableBackupShortcuts(false); }}
            << Edit() << true << 2 << false;
        QTest::addRow("middle mouse cannot change while hands-free is off")
            << Edit([](ShortcutConfiguration& c) { c.handsFreeEnabled = false; })
            << QList<Step>{[](ShortcutSettings& s) { s.setMiddleMouseHandsFreeEnabled(true); }} << Edit()
            << false << 0 << false;
        QTest::addRow("middle mouse saves at once")
            << Edit() << QList<Step>{[](ShortcutSettings& s) { s.setMiddleMouseHandsFreeEnabled(true); }}
            << Edit([](ShortcutConfiguration& c) { c.middleMouseHandsFreeEnabled = true; }) << true << 1
            << false;
        QTest::addRow("voice edit keeps its own switch while voice input is off")
            << Edit([](ShortcutConfiguration& c) { c.voiceInputEnabled = false; })
            << QList<Step>{[](ShortcutSettings& s) { s.setVoiceEditShortcutEnabled(false); }}
            << Edit([](ShortcutConfiguration& c) {
                   c.voiceInputEnabled = false;
                   c.voiceEditEnabled = false;
               })
            << true << 1 << false;
        QTest::addRow("reset after a refusal restores every list and switch")
            << Edit([](ShortcutConfiguration& c) {
                   clashingTranslation(c);
                   c.enableBackupShortcuts = true;
                   c.middleMouseHandsFreeEnabled = true;
                   c.setCancelKey({{f5, KeyModifiers::none()}});
               })
            << QList<Step>{[](ShortcutSettings& s) { s.setShortcutEnabled(Action::translation, true); },
                           [](ShortcutSettings& s) { s.resetShortcutsToDefaults(); }}
            << Edit([](ShortcutConfiguration&) {}) << true << 1 << false;
    }
    void editsStoreTheConfigurationOnce() {
        QFETCH(Edit, stored);
        QFETCH(QList<Step>, steps);
        QFETCH(Edit, saved);
        QFETCH(bool, saves);
        QFETCH(int, reloads);
        QFETCH(bool, showsError);
        const ShortcutConfiguration before = edited(stored);
        const auto model = page(before);
        QVERIFY(model);
        ShortcutSettings& shortcuts = *model->shortcuts();
        for (const Step& step : steps)
            step(shortcuts);

        QCOMPARE(SettingsFixture::storedShortcuts(), SettingsFixture::json(saves ? edited(saved) : before));
        QCOMPARE(fixture->reloadsHeard(), qsizetype(reloads));
        QCOMPARE(shortcuts.shortcutToggleError().has_value(), showsError);
        // The card shows what is stored.
        QCOMPARE(SettingsFixture::json(shortcuts.configuration()), SettingsFixture::storedShortcuts());
    }

    void aRefusedSwitchShowsTheValidatorsFirstError() {
        const auto model = page(edited(clashingTranslation));
        QVERIFY(model);
        ShortcutSettings& shortcuts = *model->shortcuts();
        QSignalSpy changes(&shortcuts, &ShortcutSettings::changed);
        shortcuts.setShortcutEnabled(QStringLiteral("translation"), true);
        QVERIFY(!shortcuts.translationShortcutEnabled());
        QCOMPARE(shortcuts.shortcutToggleError(),
                 std::optional<QString>(QStringLiteral("Conflicts with Voice Input in Primary group")));
        // The switch is told to show the stored value again.
        QVERIFY(!changes.isEmpty());
        // A recorder edit clears it.
        shortcuts.setBackupShortcut(Action::voiceInput, std::nullopt);
        QCOMPARE(shortcuts.shortcutToggleError(), std::nullopt);
    }

    void voiceEditIsMaskedWhileVoiceInputIsOff() {
        const auto model = page(edited([](ShortcutConfiguration& c) { c.voiceInputEnabled = false; }));
        QVERIFY(model);
        ShortcutSettings& shortcuts = *model->shortcuts();
        QVERIFY(!shortcuts.effectiveVoiceEditShortcutEnabled());
        QVERIFY(shortcuts.voiceEditShortcutEnabled());
        shortcuts.setShortcutEnabled(Action::voiceInput, true);
        QVERIFY(shortcuts.effectiveVoiceEditShortcutEnabled());
        QCOMPARE(fixture->reloadsHeard(), 1);
        // The row shows the voice-input keys.
        QCOMPARE(shortcuts.voiceEditPrimaryText(), KeyboardShortcut::fn().displayString());
        QCOMPARE(shortcuts.voiceEditBackupText(), KeyboardShortcut::ctrlOption().displayString());
    }

    void anEmptyCancelListShowsEscape() {
        ShortcutConfiguration stored = ShortcutConfiguration::defaultConfiguration();
        QJsonObject json = stored.toJson();
        json.insert(QStringLiteral("cancelKey"), QJsonArray());
        AppConfig::sharedDefaults()->set(QJsonDocument(json).toJson(QJsonDocument::Compact),
                                         ShortcutConfiguration::userDefaultsKey);
        SettingsViewModel model(fixture->collaborators());
        QCOMPARE(model.shortcuts()->cancelShortcut(), KeyboardShortcut::escape());
        QCOMPARE(model.shortcuts()->cancelRecorder()->shortcut(), std::optional(KeyboardShortcut::escape()));
    }

    // A key pressed in a row's backup recorder goes through the validator and into the list.
    void aRecordedBackupReachesTheConfiguration() {
        const auto model = page(edited([](ShortcutConfiguration& c) { c.enableBackupShortcuts = true; }));
        QVERIFY(model);
        ShortcutSettings& shortcuts = *model->shortcuts();
        ShortcutRecorderViewModel& recorder = *shortcuts.translationBackupRecorder();

        // The voice-input backup is refused: same group, same keys.
        recorder.click();
        QCOMPARE(recorder.clientState(), ShortcutRecorderViewModel::ClientState::ready);
        const auto ctrlOption = KeyModifiers::control() | KeyModifiers::leftControl() |
                                KeyModifiers::option() | KeyModifiers::leftOption();
        fixture->keyDetection->sendRawKey(QStringLiteral("flagsChanged:%1").arg(ctrlOption.rawValue));
        fixture->keyDetection->sendRawKey(QStringLiteral("flagsChanged:0"));
        QCOMPARE(shortcuts.backupShortcut(Action::translation), std::optional(KeyboardShortcut::ctrlShift()));
        QCOMPARE(fixture->reloadsHeard(), 0);

        recorder.click();
        QCOMPARE(recorder.clientState(), ShortcutRecorderViewModel::ClientState::ready);
        fixture->keyDetection->sendRawKey(QStringLiteral("keyDown:%1:0").arg(f5));
        QCOMPARE(shortcuts.backupShortcut(Action::translation),
                 std::optional(KeyboardShortcut{f5, KeyModifiers::none()}));
        QCOMPARE(fixture->reloadsHeard(), 1);
        QCOMPARE(SettingsFixture::json(shortcuts.configuration()), SettingsFixture::storedShortcuts());
    }

    void savingLogs() {
        const auto log = TestSupport::CapturingLog::install();
        const auto model = page(ShortcutConfiguration::defaultConfiguration());
        QVERIFY(model);
        model->shortcuts()->setShortcutEnabled(Action::handsFree, false);
        model->shortcuts()->resetShortcutsToDefaults();
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->count(QStringLiteral("Shortcut configuration saved")), 2);
        QCOMPARE(log->count(QStringLiteral("Shortcuts reset to defaults")), 1);
    }
};

ORVO_TEST_MAIN(tst_ShortcutSettings)
#include "tst_ShortcutSettings.moc"
