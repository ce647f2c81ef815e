#include "Settings/SettingsFixture.h"
#include "SignInHarness.h"

#include <CommonSettings/AppearanceState.h>
#include <CommonUI/CommonUI.h>
#include <CommonUI/Tokens.h>
#include <Shared/Support/ProgramLanguage.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/AssistiveClient.h>
#include <TestSupport/OwnAccessibleTree.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/StandInReply.h>

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

#include <MainApp/Views/MainAppViews.h>
#include <functional>

using namespace OrvoKeyboard;
using TessimarCore::ShortcutConfiguration;
using TestSupport::isShown;

// Brings the page into the state a row of a table shows.
using Prepare = std::function<void(SettingsFixture&, SettingsViewModel&)>;
Q_DECLARE_METATYPE(Prepare)

namespace {

const QString deleteRoute = QStringLiteral("platform-auth/delete-account");

// A dialog of the page (a popup, no item).
QObject* dialogNamed(TestSupport::PageHarness& page, const QString& name) {
    return page.root()->findChild<QObject*>(name);
}
QList<QQuickItem*> below(QQuickItem* item, const QString& name) {
    return item ? TestSupport::findItems(item, name) : QList<QQuickItem*>();
}

// A click of the user's in the middle of `item`.
void clickMiddle(QQuickWindow& window, const QQuickItem* item) {
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// The texts of the entries an open menu made ("pickerEntry-…"), top to bottom as it places them.
QStringList entriesTopToBottom(QQuickItem* menu) {
    QList<QQuickItem*> entries;
    for (QList<QQuickItem*> items{menu}; !items.isEmpty();) {
        QQuickItem* item = items.takeFirst();
        if (item->objectName().startsWith(QLatin1String("pickerEntry-")))
            entries.append(item);
        items << item->childItems();
    }
    std::sort(entries.begin(), entries.end(), [](const QQuickItem* one, const QQuickItem* other) {
        return one->mapToScene(QPointF()).y() < other->mapToScene(QPointF()).y();
    });
    QStringList texts;
    for (const QQuickItem* entry : entries)
        texts.append(entry->property("text").toString());
    return texts;
}

// Whether `entry` shows whole inside the open menu `menu`.
bool inSight(QQuickItem* menu, QQuickItem* entry) {
    if (!menu || !entry)
        return false;
    const QRectF shown = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
    return shown.contains(entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height())));
}

} // namespace

// The settings page under the page harness, which fails on any QML warning: the geometry its cards share
// (row texts and rules start 38 in, the border is drawn over the rows), the shortcuts card's columns with
// backups off and on, a refused switch springing back, and every card and alert as a user meets them,
// light and dark.
class tst_SettingsView : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsFixture> fixture;
    std::unique_ptr<TessimarCore::AudioDeviceManager> devices;
    std::unique_ptr<SignInHarness> account;
    // The page lives, and ends, while an assistive client listens, as the helper always does.
    TestSupport::AssistiveClient assistiveClient;

    SettingsViewModel::Collaborators collaborators() {
        SettingsViewModel::Collaborators made = fixture->collaborators();
        made.microphone.devices = devices.get();
        made.account = account->account.get();
        made.clearCrashIdentity = [] {};
        // A restart for a new language starts no program: there is none at this path.
        made.restart.program =
            TestSupport::scratchPath(QStringLiteral("no-program")) + QStringLiteral("/OrvoKeyboard");
        return made;
    }
    std::unique_ptr<TestSupport::PageHarness> show(SettingsViewModel& model) {
        auto page = std::make_unique<TestSupport::PageHarness>(
            MainAppViews::page(QStringLiteral("Settings/SettingsView.qml")),
            QVariantMap{{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&model)}},
            QSize(860, 680));
        if (!page->show())
            return nullptr;
        return page;
    }
    static bool scrollTo(TestSupport::PageHarness& page, const QString& section) {
        bool scrolled = false;
        QMetaObject::invokeMethod(page.root(), "scrollTo", Q_RETURN_ARG(bool, scrolled),
                                  Q_ARG(QString, section));
        return scrolled;
    }
    // Lets the springs and the dialogs' openings finish before a screenshot.
    static void settle() { QTest::qWait(500); }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        QVERIFY(assistiveClient.start());
        CommonUI::registerQmlModule();
        MainAppViews::initialiseResources();
        // The account package's texts (its errors) as the program shows them.
        ProgramLanguage::apply(QStringLiteral("en"));
        fixture = std::make_unique<SettingsFixture>(QStringLiteral("settingsview"));
        QVERIFY(fixture->channels.isRegistered());
        devices = std::make_unique<TessimarCore::AudioDeviceManager>(
            std::make_shared<TessimarCore::PulseAudioConnection>());
    }
    void init() {
        fixture->reset();
        account = std::make_unique<SignInHarness>(QStringLiteral("settings-view"));
        QVERIFY(account->signIn());
    }
    void cleanup() {
        // What the page's window deletes later.
        QTest::qWait(20);
        account.reset();
    }
    void cleanupTestCase() {
        devices.reset();
        fixture.reset();
    }

    void cardsShareTheirGeometry() {
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        const QStringList sections{"accountSection",         "generalSection", "transcriptionSection",
                                   "languageVariantSection", "aboutSection",   "dataControlsSection"};
        for (const QString& name : sections) {
            QQuickItem* section = page->find(name);
            QVERIFY2(section, qPrintable(name));
            const QList<QQuickItem*> titles = below(section, QStringLiteral("rowTitle"));
            QVERIFY2(!titles.isEmpty(), qPrintable(name));
            for (QQuickItem* title : titles)
                QCOMPARE(title->mapToItem(section, QPointF(0, 0)).x(), 38.0);
            for (QQuickItem* line : below(section, QStringLiteral("dividerLine"))) {
                if (!isShown(line))
                    continue;
                QCOMPARE(line->mapToItem(section, QPointF(0, 0)).x(), 38.0);
                QCOMPARE(line->mapToItem(section, QPointF(line->width(), 0)).x(), section->width());
            }
            // The border comes after the card's rows, so it is drawn over them, whole along the corners.
            const QList<QQuickItem*> children = section->childItems();
            QCOMPARE(children.last()->objectName(), QStringLiteral("sectionBorder"));
            QCOMPARE(children.last()->property("radius").toReal(), 12.0);
            QCOMPARE(children.last()->size(), section->size());
        }
        // The shortcuts card's own lines start where row texts do.
        QQuickItem* shortcuts = page->find(QStringLiteral("shortcutsSection"));
        for (const char* name : {"editorTitle", "accessibilityGuidance", "resetShortcutsRow"})
            for (QQuickItem* item : below(shortcuts, QLatin1String(name)))
                QCOMPARE(item->mapToItem(shortcuts, QPointF(0, 0)).x(), 38.0);
        // The microphone row's title too.
        QQuickItem* microphone = page->find(QStringLiteral("microphoneSettingsRow"));
        QVERIFY(microphone);
        QCOMPARE(below(microphone, QStringLiteral("title"))
                     .first()
                     ->mapToItem(page->find(QStringLiteral("transcriptionSection")), QPointF(0, 0))
                     .x(),
                 38.0);
        // Its caption stands 6 under the title, not under the taller picker, which is centred on the
        // title's line.
        QQuickItem* title = below(microphone, QStringLiteral("title")).first();
        QQuickItem* caption = below(microphone, QStringLiteral("caption")).first();
        QQuickItem* picker = below(microphone, QStringLiteral("devicePicker")).first();
        QVERIFY(picker->height() > title->height());
        QCOMPARE(caption->mapToItem(title, QPointF(0, 0)).y(), title->height() + 6);
        // (Within a pixel: the layout puts items on whole pixels.)
        QVERIFY(qAbs(picker->mapToItem(title, QPointF(0, picker->height() / 2)).y() - title->height() / 2) <
                1);
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    void theShortcutColumnsFollowTheBackupSwitch() {
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        QQuickItem* headers = page->find(QStringLiteral("shortcutColumnHeaders"));
        QQuickItem* placeholder = page->find(QStringLiteral("cancelBackupPlaceholder"));
        const QList<QQuickItem*> slots =
            below(page->find(QStringLiteral("shortcutsSection")), QStringLiteral("backupSlot"));
        QCOMPARE(slots.size(), 3);
        QVERIFY(!isShown(headers));
        QVERIFY(!isShown(placeholder));
        for (QQuickItem* slot : slots)
            QVERIFY(!isShown(slot));

        model.shortcuts()->setEnableBackupShortcuts(true);
        QVERIFY(isShown(headers));
        QVERIFY(isShown(placeholder));
        for (QQuickItem* slot : slots)
            QTRY_COMPARE(slot->width(), 144.0);
        const QList<QQuickItem*> recorders =
            below(page->find(QStringLiteral("shortcutsSection")), QStringLiteral("backupRecorder"));
        QCOMPARE(recorders.size(), 3);
        for (QQuickItem* recorder : recorders)
            QVERIFY(isShown(recorder));

        model.shortcuts()->setEnableBackupShortcuts(false);
        for (QQuickItem* slot : slots)
            QTRY_VERIFY(!slot->isVisible());
        QVERIFY(!isShown(headers));
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    // The desktop's key names run longer than the other platform's: every default shortcut, primary,
    // backup and cancel, reads whole in its 144-wide recorder.
    void everyDefaultShortcutReadsWhole() {
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        model.shortcuts()->setEnableBackupShortcuts(true);
        const QList<QQuickItem*> texts =
            below(page->find(QStringLiteral("shortcutsSection")), QStringLiteral("recorderText"));
        QCOMPARE(texts.size(), 7);
        for (QQuickItem* text : texts) {
            QTRY_VERIFY(isShown(text));
            QTRY_VERIFY2(!text->property("truncated").toBool(),
                         qPrintable(text->property("text").toString()));
        }
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    void aRefusedTaskbarSwitchSpringsBack() {
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        fixture->taskbarAccepts = false;
        QVERIFY(scrollTo(*page, QStringLiteral("generalSection")));
        QQuickItem* toggle = page->find(QStringLiteral("orvo.settings.showInDock"));
        QVERIFY(toggle && toggle->property("value").toBool());
        clickMiddle(page->window(), toggle);
        QVERIFY(model.general()->showDockVisibilityError());
        QVERIFY(toggle->property("value").toBool());
        QObject* alert = dialogNamed(*page, QStringLiteral("dockVisibilityAlert"));
        QTRY_VERIFY(alert && alert->property("opened").toBool());
        QCOMPARE(fixture->heardByHelper(), QStringList{QStringLiteral("queryPermissionStatus")});
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    // The switch's track takes a change of appearance at once (fading its colour left the other scheme's
    // track behind the knob for a moment) and still fades a switch, beside the knob's travel.
    void aSwitchTakesAChangeOfAppearanceAtOnce() {
        TestSupport::PageHarness page(MainAppViews::page(QStringLiteral("Settings/SettingsSwitch.qml")),
                                      {{QStringLiteral("value"), false}}, QSize(44, 24));
        QVERIFY(page.show());
        QQuickItem* track = TestSupport::findItem(page.root(), QStringLiteral("switchTrack"));
        QQuickItem* knob = TestSupport::findItem(page.root(), QStringLiteral("switchKnob"));
        QVERIFY(track && knob);
        const auto shown = [track] { return track->property("color").value<QColor>().name(QColor::HexArgb); };
        const auto hex = [](const QColor& colour) { return colour.name(QColor::HexArgb); };
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
        const std::optional<CommonSettings::ColorScheme> preference = appearance.preference();
        appearance.setPreference(CommonSettings::ColorScheme::dark);
        QCOMPARE(shown(), hex(QColor::fromRgbF(1, 1, 1, 0.25)));
        appearance.setPreference(CommonSettings::ColorScheme::light);
        QCOMPARE(shown(), hex(QColor::fromRgbF(0, 0, 0, 0.18)));
        const qreal offX = knob->x();
        QVERIFY(page.root()->setProperty("value", true));
        QCOMPARE(shown(), hex(QColor::fromRgbF(0, 0, 0, 0.18)));
        // The fade's end, not a colour that rounds to it.
        QTRY_COMPARE(track->property("travel").toReal(), 1.0);
        QCOMPARE(shown(), hex(tokens.brandPrimary()));
        QCOMPARE(knob->x(), offX + 16);
        appearance.setPreference(CommonSettings::ColorScheme::dark);
        QCOMPARE(shown(), hex(tokens.brandPrimary()));
        appearance.setPreference(preference);
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // A choice in a drop-down menu as a user makes it: the menu opens under the pointer and the entry
    // clicked is stored; the page then goes, with the menu's entries made.
    void aChoiceInAMenuIsStored() {
        auto model = std::make_unique<SettingsViewModel>(collaborators());
        auto page = show(*model);
        QVERIFY(page);
        QVERIFY(scrollTo(*page, QStringLiteral("languageVariantSection")));
        QQuickItem* picker = below(page->root(), QStringLiteral("languageVariantPicker-en")).value(0);
        QVERIFY(isShown(picker));
        clickMiddle(page->window(), picker);
        const QPointer<QObject> popup = picker->property("popup").value<QObject*>();
        QTRY_VERIFY(popup && popup->property("opened").toBool());
        QQuickItem* entry = nullptr;
        QTRY_VERIFY((entry = below(popup->property("contentItem").value<QQuickItem*>(),
                                   QStringLiteral("pickerEntry-en-GB"))
                                 .value(0)));
        clickMiddle(page->window(), entry);
        QTRY_VERIFY(!popup->property("visible").toBool());
        // The menu is the same one: choosing rebuilt no row.
        QCOMPARE(below(page->root(), QStringLiteral("languageVariantPicker-en")).value(0), picker);
        AppConfig::sharedDefaults()->synchronize();
        QCOMPARE(
            AppConfig::sharedDefaults()->string(QStringLiteral("OrvoKeyboard.LanguageVariantPreference.en")),
            std::optional<QString>(QStringLiteral("en-GB")));
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
        page.reset();
        model.reset();
    }

    // A screen reader meets a drop-down menu's entries in the order the menu shows them, top to bottom,
    // whichever entry is chosen: the chosen language came first.
    void aMenusEntriesComeInTheirOrder_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addRow("the interface language, the first chosen")
            << "generalSection"
            << "languagePicker" << AppConfig::selectedLanguageKey << "en";
        QTest::addRow("the interface language, one in the middle chosen")
            << "generalSection"
            << "languagePicker" << AppConfig::selectedLanguageKey << "ja";
        QTest::addRow("the interface language, the last chosen")
            << "generalSection"
            << "languagePicker" << AppConfig::selectedLanguageKey << "ko";
        QTest::addRow("the translation language, one further down the list chosen")
            << "transcriptionSection"
            << "translationPicker" << AppConfig::targetTranslationLanguageKey << "Italian";
    }
    void aMenusEntriesComeInTheirOrder() {
        QFETCH(QString, section);
        QFETCH(QString, picker);
        QFETCH(QString, key);
        QFETCH(QString, value);
        AppConfig::sharedDefaults()->set(value, key);
        auto model = std::make_unique<SettingsViewModel>(collaborators());
        auto page = show(*model);
        QVERIFY(page);
        QVERIFY(scrollTo(*page, section));
        QQuickItem* box = below(page->root(), picker).value(0);
        QVERIFY(isShown(box));
        clickMiddle(page->window(), box);
        const QPointer<QObject> popup = box->property("popup").value<QObject*>();
        QTRY_VERIFY(popup && popup->property("opened").toBool());
        QQuickItem* menu = popup->property("contentItem").value<QQuickItem*>();
        QTRY_VERIFY(!below(menu, QStringLiteral("pickerEntry-") + value).isEmpty());
        settle();
        const QStringList shown = entriesTopToBottom(menu);
        const auto tree = TestSupport::readOwnAccessibleTree();
        QVERIFY(tree);
        QStringList heard;
        for (const auto& node : *tree)
            if (node.role == QLatin1String("list item") && shown.contains(node.name))
                heard.append(node.name);
        QVERIFY(shown.size() > 1);
        QCOMPARE(heard, shown);
        // The chosen entry shows in the menu, however far down the list it stands.
        QVERIFY(inSight(menu, below(menu, QStringLiteral("pickerEntry-") + value).value(0)));
        QVERIFY(page->capture(QStringLiteral("Settings-menu-") +
                              QString::fromLatin1(QTest::currentDataTag())
                                  .section(QLatin1Char(','), 0, 0)
                                  .replace(QLatin1Char(' '), QLatin1Char('-'))));
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
        page.reset();
        model.reset();
    }

    // The keys move through an open menu with the highlighted entry in sight, and Return chooses it.
    void aMenuFollowsTheKeys() {
        AppConfig::sharedDefaults()->set(QStringLiteral("Chinese"), AppConfig::targetTranslationLanguageKey);
        auto model = std::make_unique<SettingsViewModel>(collaborators());
        auto page = show(*model);
        QVERIFY(page);
        QVERIFY(scrollTo(*page, QStringLiteral("transcriptionSection")));
        QQuickItem* box = below(page->root(), QStringLiteral("translationPicker")).value(0);
        QVERIFY(isShown(box));
        page->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&page->window()));
        clickMiddle(page->window(), box);
        const QPointer<QObject> popup = box->property("popup").value<QObject*>();
        QTRY_VERIFY(popup && popup->property("opened").toBool());
        QQuickItem* menu = popup->property("contentItem").value<QQuickItem*>();
        const int count = box->property("count").toInt();
        QVERIFY(count > 10);
        for (int step = 0; step < count; ++step)
            QTest::keyClick(&page->window(), Qt::Key_Down);
        const int last = count - 1;
        QTRY_COMPARE(box->property("highlightedIndex").toInt(), last);
        QVariant value;
        QVERIFY(QMetaObject::invokeMethod(box, "valueAt", Q_RETURN_ARG(QVariant, value), Q_ARG(int, last)));
        QTRY_VERIFY(inSight(menu, below(menu, QStringLiteral("pickerEntry-") + value.toString()).value(0)));
        QTest::keyClick(&page->window(), Qt::Key_Return);
        QTRY_VERIFY(!popup->property("visible").toBool());
        AppConfig::sharedDefaults()->synchronize();
        QCOMPARE(AppConfig::sharedDefaults()->string(AppConfig::targetTranslationLanguageKey),
                 std::optional<QString>(value.toString()));
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
        page.reset();
        model.reset();
    }

    void theDeleteRowWhileItsRequestRuns() {
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        QVERIFY(scrollTo(*page, QStringLiteral("dataControlsSection")));
        QQuickItem* button = page->find(QStringLiteral("deleteAccountButton"));
        QVERIFY(isShown(button));
        account->backEnd.enqueue("POST", deleteRoute, TestSupport::StandInReply::hold());
        model.account()->requestDeleteAccount();
        model.account()->confirmDeleteAccount();
        QVERIFY(account->backEnd.waitForRequests(deleteRoute, 1));
        QVERIFY(!button->isEnabled());
        QVERIFY(isShown(below(button, QStringLiteral("pillProgress")).value(0)));
        settle();
        QVERIFY(page->capture(QStringLiteral("Settings-dataControls-deleting")));
        account->backEnd.releaseHeld(deleteRoute);
        QTRY_VERIFY(!isShown(page->find(QStringLiteral("deleteAccountRow"))));
        QVERIFY(!isShown(page->find(QStringLiteral("deleteAccountDivider"))));
        QVERIFY(page->capture(QStringLiteral("Settings-dataControls-signedOut")));
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    void everyCardAndAlert_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("alert");
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<QString>("shown");
        const Prepare granted = [](SettingsFixture& f, SettingsViewModel&) {
            QVERIFY(f.helperReports(QStringLiteral("accessibility:granted")));
        };
        const Prepare nothing = [](SettingsFixture&, SettingsViewModel&) {};
        QTest::addRow("account") << "accountSection"
                                 << "" << nothing << "crossPlatformPromoCard";
        QTest::addRow("usage") << "usageSection"
                               << "" << nothing << "usageTotalRow";
        QTest::addRow("general") << "generalSection"
                                 << "" << nothing << "appearancePicker";
        QTest::addRow("transcription") << "transcriptionSection"
                                       << "" << nothing << "translationPicker";
        QTest::addRow("transcription-missingMicrophone")
            << "transcriptionSection"
            << "" << Prepare([](SettingsFixture&, SettingsViewModel& model) {
                   AppConfig::sharedDefaults()->set(QStringLiteral("usb-desk-microphone"),
                                                    QStringLiteral("OrvoKeyboard.AudioInputDevice"));
                   AppConfig::sharedDefaults()->set(
                       QStringLiteral("Desk Microphone"),
                       QStringLiteral("OrvoKeyboard.AudioInputDeviceDisplayName"));
                   // The caption tells which device a recording would use while the program is active.
                   model.microphone()->setApplicationActive(true);
                   QTRY_VERIFY(model.microphone()
                                   ->presentationMap()
                                   .value(QStringLiteral("caption"))
                                   .toString()
                                   .contains(QStringLiteral("not connected")));
               })
            << "microphoneSettingsRow";
        QTest::addRow("languageVariants") << "languageVariantSection"
                                          << "" << nothing << "languageVariantRow-en";
        QTest::addRow("shortcuts") << "shortcutsSection"
                                   << "" << granted << "resetShortcutsRow";
        QTest::addRow("shortcuts-backups")
            << "shortcutsSection"
            << "" << Prepare([granted](SettingsFixture& f, SettingsViewModel& model) {
                   granted(f, model);
                   model.shortcuts()->setEnableBackupShortcuts(true);
               })
            << "shortcutColumnHeaders";
        QTest::addRow("shortcuts-guidance") << "shortcutsSection"
                                            << "" << nothing << "accessibilityGuidance";
        QTest::addRow("shortcuts-error")
            << "shortcutsSection"
            << "" << Prepare([granted](SettingsFixture& f, SettingsViewModel& model) {
                   granted(f, model);
                   ShortcutConfiguration stored = ShortcutConfiguration::defaultConfiguration();
                   stored.translationEnabled = false;
                   stored.translationToggle = {TessimarCore::KeyboardShortcut::fn()};
                   stored.save(AppConfig::appGroupId());
                   model.shortcuts()->loadShortcutConfiguration();
                   model.shortcuts()->setShortcutEnabled(ShortcutSettings::Action::translation, true);
               })
            << "shortcutErrorLine";
        QTest::addRow("about") << "aboutSection"
                               << "" << nothing << "versionText";
        QTest::addRow("dataControls") << "dataControlsSection"
                                      << "" << nothing << "deleteAccountRow";
        QTest::addRow("alert-logout")
            << "accountSection"
            << "logoutAlert"
            << Prepare([](SettingsFixture&, SettingsViewModel& model) { model.account()->requestLogout(); })
            << "";
        QTest::addRow("alert-dockVisibility")
            << "generalSection"
            << "dockVisibilityAlert" << Prepare([](SettingsFixture& f, SettingsViewModel& model) {
                   f.taskbarAccepts = false;
                   model.general()->updateDockVisibility(false);
               })
            << "";
        QTest::addRow("alert-languageRestart")
            << "generalSection"
            << "languageRestartAlert" << Prepare([](SettingsFixture&, SettingsViewModel& model) {
                   model.general()->setSelectedLanguage(QStringLiteral("ja"));
               })
            << "";
        QTest::addRow("alert-languageRestartFailed")
            << "generalSection"
            << "languageRestartFailedAlert" << Prepare([](SettingsFixture&, SettingsViewModel& model) {
                   model.languageRestart()->restartApp();
               })
            << "";
        QTest::addRow("alert-resetShortcuts")
            << "shortcutsSection"
            << "resetShortcutsAlert" << Prepare([](SettingsFixture&, SettingsViewModel& model) {
                   model.shortcuts()->requestResetShortcuts();
               })
            << "";
        QTest::addRow("alert-resetOnboarding")
            << "aboutSection"
            << "resetOnboardingAlert" << Prepare([](SettingsFixture&, SettingsViewModel& model) {
                   model.about()->requestResetOnboarding();
               })
            << "";
        QTest::addRow("alert-deleteAccount")
            << "dataControlsSection"
            << "deleteAccountAlert" << Prepare([](SettingsFixture&, SettingsViewModel& model) {
                   model.account()->requestDeleteAccount();
               })
            << "";
    }
    void everyCardAndAlert() {
        QFETCH(QString, section);
        QFETCH(QString, alert);
        QFETCH(Prepare, prepare);
        QFETCH(QString, shown);
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        prepare(*fixture, model);
        QVERIFY(scrollTo(*page, section));
        if (!shown.isEmpty())
            QVERIFY2(isShown(below(page->root(), shown).value(0)), qPrintable(shown));
        if (!alert.isEmpty()) {
            QObject* dialog = dialogNamed(*page, alert);
            QTRY_VERIFY(dialog && dialog->property("opened").toBool());
        }
        settle();
        QVERIFY(page->capture(QStringLiteral("Settings-") + QString::fromLatin1(QTest::currentDataTag())));
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    // A page built while the dark scheme is on: the microphone row's title and caption are light on the
    // dark card, as the other rows' texts are.
    void theMicrophoneRowReadsInTheDarkScheme() {
        CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
        const auto restore = qScopeGuard([&] { appearance.setPreference(std::nullopt); });
        appearance.setPreference(CommonSettings::ColorScheme::dark);
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        QQuickItem* microphone = page->find(QStringLiteral("microphoneSettingsRow"));
        QVERIFY(microphone);
        const qreal rowTitle =
            below(page->find(QStringLiteral("transcriptionSection")), QStringLiteral("rowTitle"))
                .first()
                ->property("color")
                .value<QColor>()
                .lightnessF();
        for (const char* name : {"title", "caption"}) {
            const QColor colour =
                below(microphone, QLatin1String(name)).first()->property("color").value<QColor>();
            QVERIFY2(colour.lightnessF() > 0.5, name);
        }
        QCOMPARE(below(microphone, QStringLiteral("title"))
                     .first()
                     ->property("color")
                     .value<QColor>()
                     .lightnessF(),
                 rowTitle);
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    void controlsBuiltInTheDarkSchemeTakeItsColours_data() {
        QTest::addColumn<QString>("control");
        QTest::addRow("the language picker") << "languagePicker";
        QTest::addRow("the microphone picker") << "devicePicker";
        QTest::addRow("a button of a row") << "checkForUpdatesButton";
        QTest::addRow("the shortcut recorder's key") << "recorderButton";
    }
    // Qt 6.4 builds stock controls in the style's light colours whatever the application palette; the page
    // is built after the dark scheme is on, as the program builds it, and a later switch still reaches it.
    void controlsBuiltInTheDarkSchemeTakeItsColours() {
        QFETCH(QString, control);
        CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
        const auto restore = qScopeGuard([&] { appearance.setPreference(std::nullopt); });
        appearance.setPreference(CommonSettings::ColorScheme::dark);
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        QQuickItem* item = page->find(control);
        QVERIFY(item);
        const auto colour = [item](const char* role) {
            return item->property("palette").value<QObject*>()->property(role).value<QColor>();
        };
        for (const auto scheme : {CommonSettings::ColorScheme::dark, CommonSettings::ColorScheme::light}) {
            appearance.setPreference(scheme);
            const QPalette window = QGuiApplication::palette();
            QTRY_COMPARE(colour("button"), window.color(QPalette::Button));
            QTRY_COMPARE(colour("buttonText"), window.color(QPalette::ButtonText));
            QTRY_COMPARE(colour("window"), window.color(QPalette::Window));
            QTRY_COMPARE(colour("text"), window.color(QPalette::Text));
        }
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    void anAlertsButtonsTakeTheWindowsColours_data() {
        QTest::addColumn<bool>("darkBeforeTheAlert");
        QTest::addRow("the page and its alert shown in the dark scheme") << true;
        QTest::addRow("a switch to the dark scheme while the alert shows") << false;
    }
    // Qt 6.4 leaves a dialog's stock buttons in the style's light colours; these are drawn in the design
    // system's colours of the scheme shown, and follow a change of it while the alert shows.
    void anAlertsButtonsTakeTheWindowsColours() {
        QFETCH(bool, darkBeforeTheAlert);
        CommonSettings::AppearanceState& appearance = CommonSettings::AppearanceState::shared();
        const auto restore = qScopeGuard([&] { appearance.setPreference(std::nullopt); });
        if (darkBeforeTheAlert)
            appearance.setPreference(CommonSettings::ColorScheme::dark);
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        // Off the buttons, which show another fill under it.
        QVERIFY(TestSupport::movePointerOff(page->window()));
        model.account()->requestLogout();
        QObject* dialog = dialogNamed(*page, QStringLiteral("logoutAlert"));
        QTRY_VERIFY(dialog && dialog->property("opened").toBool());
        auto* cancel = dialog->findChild<QQuickItem*>(QStringLiteral("alertCancel"));
        auto* confirm = dialog->findChild<QQuickItem*>(QStringLiteral("alertConfirm"));
        QVERIFY(cancel && confirm);
        const auto text = [](QQuickItem* button) {
            return button->property("contentItem")
                .value<QQuickItem*>()
                ->property("color")
                .value<QColor>()
                .rgba();
        };
        const auto surface = [](QQuickItem* button) {
            return button->property("background")
                .value<QQuickItem*>()
                ->property("color")
                .value<QColor>()
                .rgba();
        };
        const CommonUI::Tokens& tokens = CommonUI::Tokens::shared();
        for (const auto scheme : {CommonSettings::ColorScheme::dark, CommonSettings::ColorScheme::light}) {
            appearance.setPreference(scheme);
            QCOMPARE(text(cancel), tokens.textPrimary().rgba());
            QCOMPARE(surface(cancel), tokens.fillTertiary().rgba());
            // The sign-out's button has the destructive role: red on the control fill.
            QCOMPARE(text(confirm), tokens.statusError().rgba());
            QCOMPARE(surface(confirm), tokens.fillTertiary().rgba());
        }
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }

    void theErrorAlertsOfTheAccount_data() {
        QTest::addColumn<bool>("deletion");
        QTest::addRow("alert-logoutError") << false;
        QTest::addRow("alert-deleteError") << true;
    }
    void theErrorAlertsOfTheAccount() {
        QFETCH(bool, deletion);
        SettingsViewModel model(collaborators());
        const auto page = show(model);
        QVERIFY(page);
        if (deletion) {
            account->backEnd.enqueue(
                "POST", deleteRoute,
                TestSupport::StandInReply::serviceError(500, QStringLiteral("internal_error"),
                                                        QStringLiteral("The service failed")));
            model.account()->confirmDeleteAccount();
            QTRY_VERIFY(model.account()->deleteError().has_value());
        } else {
            account->authClient->configure(CommonAuth::AuthClient::Configuration{
                {CommonAuth::AuthEnvironment::Name::production, account->backEnd.baseUrl()},
                account->keychain,
                account->lockPath + QStringLiteral(".missing/lock"),
                QStringLiteral("mac_main_app"),
                CommonAuth::AuthClient::AuthenticationPolicy::registeredOnly});
            model.account()->confirmLogout();
            QTRY_VERIFY(model.account()->logoutError().has_value());
        }
        QObject* dialog = dialogNamed(*page, deletion ? QStringLiteral("deleteAccountErrorAlert")
                                                      : QStringLiteral("logoutErrorAlert"));
        QTRY_VERIFY(dialog && dialog->property("opened").toBool());
        // One button, which clears the error.
        QQuickItem* confirm =
            below(dialog->property("footer").value<QQuickItem*>(), QStringLiteral("alertConfirm")).value(0);
        QVERIFY(confirm && !confirm->isVisible());
        settle();
        QVERIFY(page->capture(QStringLiteral("Settings-") + QString::fromLatin1(QTest::currentDataTag())));
        QQuickItem* ok =
            below(dialog->property("footer").value<QQuickItem*>(), QStringLiteral("alertCancel")).value(0);
        QVERIFY(ok);
        QVERIFY(QMetaObject::invokeMethod(ok, "clicked"));
        QVERIFY(!model.account()->deleteError() && !model.account()->logoutError());
        ORVO_VERIFY_NO_QML_WARNINGS(*page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_SettingsView, QApplication>(argc, argv);
}

#include "tst_SettingsView.moc"
