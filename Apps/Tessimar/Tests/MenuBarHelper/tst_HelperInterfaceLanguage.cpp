#include "OverlaySessionDouble.h"
#include "SessionFixture.h"

#include <CommonSettings/AppearanceState.h>
#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>
#include <TessimarCore/Models/HintType.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/QuickItems.h>
#include <TestSupport/TestServices.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>

#include <App/MenuBarPopoverSession.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11OverlayPanel.h>
#include <Views/MenuBarStatusItem.h>
#include <Views/RecordingOverlayWindow.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::LocalizedStrings;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

QJsonObject table(const QString& language) {
    QFile file(LocalizedStrings::builtInFolder() + QLatin1Char('/') + language + QStringLiteral(".json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The shown texts that are English where the language has a text of its own.
QStringList leftInEnglish(const QStringList& shown, const QString& language) {
    const QJsonObject english = table(QStringLiteral("en"));
    const QJsonObject translated = table(language);
    QSet<QString> ownTexts;
    for (auto it = translated.begin(); it != translated.end(); ++it)
        ownTexts.insert(it.value().toString());
    QStringList found;
    for (auto it = english.begin(); it != english.end(); ++it) {
        const QString text = it.value().toString();
        if (shown.contains(text) && !ownTexts.contains(text))
            found.append(it.key() + QStringLiteral(": ") + text);
    }
    return found;
}

} // namespace

// The helper in each interface language the programs offer: the overlay's hint card and the tray popover
// show the language's texts, none left in English, with a font for every character (screenshots are
// written to ORVO_SCREENSHOTS_DIR when it is set).
class tst_HelperInterfaceLanguage : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontApplication> presses;
    std::unique_ptr<OverlaySessionDouble> overlaySession;
    std::unique_ptr<RecordingOverlayWindow> overlay;
    std::unique_ptr<MenuBarAppState> session;
    std::unique_ptr<MenuBarPopoverSession> popoverSession;

    static void languages() {
        QTest::addColumn<QString>("language");
        for (const QString& language : LocalizedStrings::translatedLanguages())
            QTest::addRow("%s", qPrintable(language)) << language;
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QVERIFY2(programDisplay->isRunning(), "the private X display did not start");
        presses = std::make_unique<FrontApplication>(programDisplay->name().toLocal8Bit());
        overlaySession = std::make_unique<OverlaySessionDouble>();
        overlay = std::make_unique<RecordingOverlayWindow>(overlaySession.get(), *presses,
                                                           X11OverlayPanel::shared());
        session = Testing::makeSession();
        popoverSession = std::make_unique<MenuBarPopoverSession>(*session);
    }

    void cleanupTestCase() {
        overlay.reset();
        popoverSession.reset();
        session.reset();
        Testing::drainEvents();
    }

    void cleanup() { LocalizedStrings::setLanguage(QStringLiteral("en")); }

    // The hint a short tap of the trigger key puts into the overlay.
    void theHintCard_data() { languages(); }
    void theHintCard() {
        QFETCH(QString, language);
        QVERIFY(LocalizedStrings::setLanguage(language));
        const QJsonObject texts = table(language);
        const auto defaults = CommonSettings::UserDefaults::suite(QStringLiteral("hint-") + language);
        defaults->set(true, TessimarCore::HintManager::onboardingUseVoiceCompletedKey);
        TessimarCore::HintManager hints(defaults);
        const QString trigger = TessimarCore::KeyboardShortcut::fn().displayString();
        QCOMPARE(trigger,
                 LocalizedStrings::localized(QStringLiteral("key.right %@"), {QStringLiteral("Ctrl")}));
        hints.trackShortPress(trigger);
        QVERIFY(hints.activeHint());

        OverlayPresentation presentation;
        presentation.container = ContainerPhase::hidden;
        presentation.popup = PopupContent{*hints.activeHint()};
        overlaySession->setOverlay(presentation);
        overlay->show();
        QQuickView& panel = *overlay->panel();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto* card = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("popup"));
                return panel.isExposed() && panel.size() == overlay->layout().panelSize.toSize() &&
                       panel.rootObject()->size() == panel.size() && card && card->opacity() == 1.0 &&
                       card->size() == panel.size();
            },
            10000));
        const QStringList shown = TestSupport::shownTexts(panel.rootObject());
        QCOMPARE(shown, (QStringList{texts.value(QStringLiteral("hint.frequentShortcut.title %@"))
                                         .toString()
                                         .replace(QStringLiteral("%@"), trigger),
                                     texts.value(QStringLiteral("hint.frequentShortcut.description %@"))
                                         .toString()
                                         .replace(QStringLiteral("%@"), trigger)}));
        const QStringList boxes = TestSupport::textsWithMissingGlyphs(panel.rootObject());
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
        QVERIFY(TestSupport::captureWindow(panel, QStringLiteral("HintCard-") + language));
        overlay->hide();
    }

    // The tray popover, made anew in the language as the helper makes it at its start.
    void thePopover_data() { languages(); }
    void thePopover() {
        QFETCH(QString, language);
        QVERIFY(LocalizedStrings::setLanguage(language));
        const QJsonObject texts = table(language);
        MenuBarActions actions;
        actions.openMainApp = [](const OrvoKeyboard::MainAppLaunchCommand&) {};
        actions.quit = [] {};
        actions.refreshPlatformToken = [] {};
        MenuBarStatusItem item(*popoverSession, std::move(actions), *presses);
        item.setupStatusItem();
        item.showPopover();
        QTRY_VERIFY_WITH_TIMEOUT(item.popover() && item.popover()->isExposed(), 20000);
        QQuickView& popover = *item.popover();
        QTRY_VERIFY(!TestSupport::shownTexts(popover.rootObject()).isEmpty());

        const QStringList shown = TestSupport::shownTexts(popover.rootObject());
        for (const char* key : {"popover.noTranscription", "popover.openDashboard", "popover.stats.words",
                                "popover.stats.timeSaved"})
            QVERIFY2(shown.contains(texts.value(QLatin1String(key)).toString()),
                     qPrintable(QLatin1String(key) + QStringLiteral(" not among: ") +
                                shown.join(QStringLiteral(" | "))));
        const QStringList english = leftInEnglish(shown, language);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QLatin1Char('\n'))));
        const QStringList boxes = TestSupport::textsWithMissingGlyphs(popover.rootObject());
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
        QVERIFY(TestSupport::captureWindow(popover, QStringLiteral("Popover-") + language));
        item.closePopover();
        QTRY_VERIFY_WITH_TIMEOUT(!popover.isExposed(), 20000);
    }
};

int main(int argc, char** argv) {
    // The status item's menu is a widget.
    return runOnPrivateDisplay<tst_HelperInterfaceLanguage, QApplication>(argc, argv, programDisplay);
}

#include "tst_HelperInterfaceLanguage.moc"
