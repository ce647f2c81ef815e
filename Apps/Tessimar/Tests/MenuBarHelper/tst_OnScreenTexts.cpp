#include "OverlaySessionDouble.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/AlertType.h>
#include <TessimarCore/Models/HintType.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QDir>
#include <QDirIterator>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>

#include <MainProgramLink/VersionEnforcement.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11OverlayPanel.h>
#include <State/MenuBarAppState.h>
#include <Views/RecordingOverlayWindow.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::LocalizedStrings;

namespace {

TestSupport::PrivateXDisplay* programDisplay = nullptr;

// A key as the code writes it: dotted words, then one " %@" per argument.
const QRegularExpression
    keyLiteral(QStringLiteral("\"([a-z][A-Za-z0-9]*(?:\\.[A-Za-z0-9_]+)+(?: %@| %1| %lld)*)\""));

// Settings keys whose stored names other versions share, though they start like a text's key.
const QSet<QString> settingsKeys{QStringLiteral("history.audioMetadataRecovery.v1.completed")};

// The first words of the English table's keys: a quoted string of the key's form under one of them is a
// key wherever the code writes it (bus names, symbol names and settings keys live under other words).
QSet<QString> keyNamespaces() {
    QSet<QString> namespaces;
    for (const QString& key : LocalizedStrings::sourceKeys())
        namespaces.insert(key.section(QLatin1Char('.'), 0, 0));
    return namespaces;
}

// Every key the helper's code writes out, with the file it is written in: the helper's sources and views,
// and the shared and core code it shows texts from.
QMap<QString, QString> keysWrittenInTheCode() {
    const QDir root(QStringLiteral(ORVO_HELPER_TEST_DIR "/../../../.."));
    const QSet<QString> namespaces = keyNamespaces();
    QMap<QString, QString> keys;
    for (const char* folder : {"Apps/Tessimar/MenuBarHelper/Sources", "Apps/Tessimar/Sources/Shared",
                               "Packages/TessimarCore/src"}) {
        QDirIterator files(root.filePath(QLatin1String(folder)),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(file.readAll());
            for (auto match = keyLiteral.globalMatch(source); match.hasNext();) {
                const QString key = match.next().captured(1);
                if (namespaces.contains(key.section(QLatin1Char('.'), 0, 0)) && !settingsKeys.contains(key))
                    keys.insert(key, root.relativeFilePath(file.fileName()));
            }
        }
    }
    return keys;
}

void addKeyRow(const QString& key, const QString& from) {
    QTest::addRow("%s (%s)", qPrintable(key), qPrintable(from)) << key;
}

// The texts of the visible text items under `item`, in the order of the visual tree.
void collectShownTexts(const QQuickItem& item, QStringList& texts) {
    if (!item.isVisible())
        return;
    const QString text = item.property("text").toString();
    if (QByteArray(item.metaObject()->className()).startsWith("QQuickText") && !text.isEmpty())
        texts.append(text);
    for (const QQuickItem* child : item.childItems())
        collectShownTexts(*child, texts);
}

} // namespace

// What the helper puts on screen is text, never a localisation key: every key its code names has an English
// text, and the hint and update cards show those texts on a real display (screenshots are written to
// ORVO_SCREENSHOT_DIR when it is set).
class tst_OnScreenTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontApplication> presses;
    std::unique_ptr<OverlaySessionDouble> session;
    std::unique_ptr<RecordingOverlayWindow> overlay;

    // Shows `popup` in the overlay and returns what it shows once the card is fully in.
    QStringList present(const PopupContent& popup, const QString& screenshotName) {
        OverlayPresentation presentation;
        presentation.container = ContainerPhase::hidden;
        presentation.popup = popup;
        session->setOverlay(presentation);
        overlay->show();
        QQuickView& panel = *overlay->panel();
        // Settled: the panel and its content have the layout's size, and the card is fully in.
        const bool settled = QTest::qWaitFor(
            [&] {
                const auto* card = panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("popup"));
                return panel.isExposed() && panel.size() == overlay->layout().panelSize.toSize() &&
                       panel.rootObject()->size() == panel.size() && card && card->opacity() == 1.0 &&
                       card->size() == panel.size();
            },
            10000);
        if (!settled)
            return {};
        if (const QString folder = qEnvironmentVariable("ORVO_SCREENSHOT_DIR"); !folder.isEmpty())
            panel.grabWindow().save(QDir(folder).filePath(screenshotName));
        QStringList texts;
        collectShownTexts(*panel.rootObject(), texts);
        return texts;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(programDisplay->isRunning(), "the private X display did not start");
        presses = std::make_unique<FrontApplication>(programDisplay->name().toLocal8Bit());
        session = std::make_unique<OverlaySessionDouble>();
        overlay =
            std::make_unique<RecordingOverlayWindow>(session.get(), *presses, X11OverlayPanel::shared());
    }

    void cleanupTestCase() { overlay.reset(); }

    // One table: the keys of the code's own lists (alerts with their buttons, the version blocker, hints)
    // and every key the code writes out.
    void everyKeyHasAText_data() {
        QTest::addColumn<QString>("key");
        for (const TessimarCore::AlertType type : TessimarCore::AlertType::allCases()) {
            const QString from = QStringLiteral("alert ") + type.rawValue();
            addKeyRow(type.titleKey(), from);
            if (const auto description = type.descriptionKey())
                addKeyRow(*description, from);
            for (const TessimarCore::AlertButton& button : type.buttons())
                addKeyRow(button.titleKey, from + QStringLiteral(" button ") + button.id);
        }
        const TessimarCore::AlertContent blocker = VersionEnforcement::versionBlockerAlert();
        addKeyRow(blocker.titleKey, QStringLiteral("version blocker"));
        addKeyRow(*blocker.descriptionKey, QStringLiteral("version blocker"));
        for (const TessimarCore::AlertButton& button : blocker.buttons)
            addKeyRow(button.titleKey, QStringLiteral("version blocker button"));
        for (const TessimarCore::HintType type : TessimarCore::HintType::allCases()) {
            const QString from = QStringLiteral("hint %1").arg(type.rawValue());
            addKeyRow(type.titleKey(), from);
            if (const auto description = type.descriptionKey())
                addKeyRow(*description, from);
        }
        const QMap<QString, QString> written = keysWrittenInTheCode();
        // The scan itself is checked: it finds keys of the overlay, the popover's view and the core.
        QVERIFY(written.contains(QStringLiteral("overlay.clipboard.title")));
        QVERIFY(written.contains(QStringLiteral("popover.noTranscription")));
        QVERIFY(written.contains(QStringLiteral("error.notAuthenticated")));
        for (auto it = written.begin(); it != written.end(); ++it)
            addKeyRow(it.key(), it.value());
    }
    void everyKeyHasAText() {
        QFETCH(QString, key);
        const std::optional<QString> text = LocalizedStrings::text(key);
        QVERIFY2(text, "no text for this key");
        QVERIFY(*text != key);
    }

    // A short tap of the trigger key, after the first: the hint the session puts into the overlay.
    void hintCardShowsItsTexts() {
        const auto defaults = CommonSettings::UserDefaults::suite(QStringLiteral("on-screen-texts"));
        defaults->set(true, TessimarCore::HintManager::onboardingUseVoiceCompletedKey);
        TessimarCore::HintManager hints(defaults);
        hints.trackShortPress(QStringLiteral("Right Ctrl"));
        QVERIFY(hints.activeHint());
        QCOMPARE(hints.activeHint()->type, TessimarCore::HintType(TessimarCore::HintType::frequentShortcut));

        const QStringList shown = present(PopupContent{*hints.activeHint()}, QStringLiteral("hint-card.png"));
        QCOMPARE(shown, (QStringList{QStringLiteral("Hold Right Ctrl to dictate"),
                                     QStringLiteral("A short tap of Right Ctrl starts nothing. Keep it held "
                                                    "while you speak.")}));
    }

    // The blocking update card, as the version enforcement puts it up.
    void updateCardShowsItsTexts() {
        const QStringList shown = present(PopupContent{VersionEnforcement::versionBlockerAlert()},
                                          QStringLiteral("update-card.png"));
        QCOMPARE(shown, (QStringList{QStringLiteral("Update required"),
                                     QStringLiteral("This version is no longer supported. Please install the "
                                                    "latest version."),
                                     QStringLiteral("Update")}));
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_OnScreenTexts>(argc, argv, programDisplay);
}

#include "tst_OnScreenTexts.moc"
