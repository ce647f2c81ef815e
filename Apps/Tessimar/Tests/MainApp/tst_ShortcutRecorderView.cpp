#include "ScriptedKeyDetectionHelper.h"
#include "SettingsCardPreview.h"
#include "VirtualClock.h"

#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Settings/ShortcutRecorderViewModel.h>

using namespace std::chrono_literals;
using OrvoKeyboard::KeyDetectionClient;
using OrvoKeyboard::ShortcutRecorderViewModel;
using OrvoKeyboard::ShortcutValidationResult;
using TessimarCore::KeyboardShortcut;
using M = TessimarCore::KeyModifiers;

// The shortcut recorder's view under the page harness in each state a user meets, driven by its view
// model against a scripted helper with the virtual clock held still.
class tst_ShortcutRecorderView : public QObject {
    Q_OBJECT

    VirtualClock clock;
    std::shared_ptr<ScriptedKeyDetectionHelper> helper;

    std::unique_ptr<ShortcutRecorderViewModel> make(bool cancelRecorder,
                                                    ShortcutRecorderViewModel::Validate validate) {
        helper = std::make_shared<ScriptedKeyDetectionHelper>(clock);
        KeyDetectionClient::Collaborators detection;
        detection.transport = helper;
        detection.now = [this] { return clock.seconds(); };
        const auto sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return clock.sleep(duration, token);
        };
        detection.sleep = sleep;
        auto recorder = std::make_unique<ShortcutRecorderViewModel>(
            ShortcutRecorderViewModel::Options{TessimarCore::LocalizedStrings::localized(QStringLiteral(
                                                   "onboarding.shortcuts.recorder.placeholder")),
                                               144, cancelRecorder, std::move(validate)},
            std::move(detection), sleep);
        recorder->setShortcut(KeyboardShortcut::fn());
        return recorder;
    }

    static QString text(TestSupport::PageHarness& page, const QString& name) {
        QQuickItem* item = page.find(name);
        return item ? item->property("text").toString() : QString();
    }
    static bool visible(TestSupport::PageHarness& page, const QString& name) {
        QQuickItem* item = page.find(name);
        return item && item->isVisible();
    }

private Q_SLOTS:
    void init() {
        clock = VirtualClock();
        clock.holdAt(0ms);
    }

    void states_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("cancelRecorder");
        QTest::addColumn<QString>("look");
        QTest::addColumn<bool>("cancelControl");
        QTest::addColumn<bool>("message");
        QTest::addRow("idle") << "idle" << false << "idle" << false << false;
        QTest::addRow("preparing") << "preparing" << false << "preparing" << false << false;
        QTest::addRow("recording") << "recording" << false << "recording" << true << false;
        QTest::addRow("recording in the cancel-key recorder")
            << "recording" << true << "recording" << true << false;
        QTest::addRow("holding modifiers") << "modifiers" << false << "recording" << true << false;
        QTest::addRow("with an error") << "error" << false << "error" << false << false;
        QTest::addRow("with an error in the cancel-key recorder")
            << "error" << true << "error" << false << true;
        QTest::addRow("with a warning in the cancel-key recorder")
            << "warning" << true << "idle" << false << true;
    }
    void states() {
        QFETCH(QString, state);
        QFETCH(bool, cancelRecorder);
        QFETCH(QString, look);
        QFETCH(bool, cancelControl);
        QFETCH(bool, message);
        const bool rejects = state == QLatin1String("error");
        const auto recorder = make(cancelRecorder, [rejects](const KeyboardShortcut&) {
            return rejects ? ShortcutValidationResult{{QStringLiteral(
                                                          "Conflicts with Hands-free Mode in Primary group")},
                                                      {}}
                           : ShortcutValidationResult{
                                 {}, {QStringLiteral("Conflicts with system shortcut: Quit (Ctrl+Q)")}};
        });
        TestSupport::PageHarness page = settingsCardPreview(
            (QStringLiteral("Settings/ShortcutRecorderView.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(recorder.get())}}, QSize(320, 80));
        QVERIFY(page.show());
        if (state == QLatin1String("preparing"))
            helper->answer = ScriptedKeyDetectionHelper::Answer::silent;
        if (state != QLatin1String("idle")) {
            QVERIFY(QMetaObject::invokeMethod(page.find(QStringLiteral("recorderButton")), "clicked"));
        }
        if (state == QLatin1String("modifiers"))
            helper->sendRawKey(QStringLiteral("flagsChanged:%1")
                                   .arg((M::control() | M::leftControl() | M::shift()).rawValue));
        if (rejects || state == QLatin1String("warning"))
            helper->sendRawKey(
                QStringLiteral("keyDown:12:%1").arg((M::control() | M::leftControl()).rawValue));
        QCOMPARE(recorder->recorderStateName(), look);
        QCOMPARE(visible(page, QStringLiteral("cancelButton")) || visible(page, QStringLiteral("cancelHint")),
                 cancelControl);
        QCOMPARE(visible(page, QStringLiteral("message")), message);
        QCOMPARE(visible(page, QStringLiteral("rejectedMark")), rejects);
        if (state == QLatin1String("modifiers"))
            QCOMPARE(text(page, QStringLiteral("recorderText")), QStringLiteral("Left Ctrl + Shift"));
        if (state == QLatin1String("idle") || rejects)
            QCOMPARE(text(page, QStringLiteral("recorderText")), QStringLiteral("Right Ctrl"));
        if (state == QLatin1String("warning"))
            QCOMPARE(text(page, QStringLiteral("recorderText")), QStringLiteral("Left Ctrl + Q"));
        QCOMPARE(page.find(QStringLiteral("recorderButton"))->width(), 144.0);
        QVERIFY(page.capture(
            QStringLiteral("ShortcutRecorder-%1%2").arg(state, cancelRecorder ? "-cancelKey" : "")));
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The placeholder shows while there is no shortcut; hiding the recorder ends its recording.
    void placeholderAndHiding() {
        const auto recorder = make(false, {});
        recorder->setShortcut(std::nullopt);
        TestSupport::PageHarness page = settingsCardPreview(
            (QStringLiteral("Settings/ShortcutRecorderView.qml")),
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(recorder.get())}}, QSize(320, 80));
        QVERIFY(page.show());
        QCOMPARE(text(page, QStringLiteral("recorderText")), recorder->placeholder());
        QVERIFY(page.capture(QStringLiteral("ShortcutRecorder-placeholder")));
        recorder->click();
        QVERIFY(recorder->client().isActive());
        page.root()->setVisible(false);
        QVERIFY(!recorder->client().isActive());
        QCOMPARE(helper->postsNamed(OrvoKeyboard::AppConfig::exitDetectionModeNotification()).size(), 1);
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_ShortcutRecorderView>(argc, argv);
}
#include "tst_ShortcutRecorderView.moc"
