#include "ScriptedKeyDetectionHelper.h"
#include "VirtualClock.h"

#include <CommonKit/CancellationToken.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QTest>

#include <MainApp/Views/Settings/ShortcutRecorderViewModel.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::KeyDetectionClient;
using OrvoKeyboard::ShortcutRecorderViewModel;
using OrvoKeyboard::ShortcutValidationResult;
using TessimarCore::KeyboardShortcut;
using M = TessimarCore::KeyModifiers;
using ClientState = ShortcutRecorderViewModel::ClientState;
using RecorderState = ShortcutRecorderViewModel::RecorderState;
using Content = ShortcutRecorderViewModel::Content;

Q_DECLARE_METATYPE(TessimarCore::KeyboardShortcut)

namespace {

// The helper's texts of raw key events.
QString flags(M modifiers) {
    return QStringLiteral("flagsChanged:%1").arg(modifiers.rawValue);
}
QString keyDown(quint16 keyCode, M modifiers = {}) {
    return QStringLiteral("keyDown:%1:%2").arg(keyCode).arg(modifiers.rawValue);
}

const M leftControl = M::control() | M::leftControl();
const M leftOption = M::option() | M::leftOption();
const M leftCommand = M::command() | M::leftCommand();
constexpr quint16 k = 40;
constexpr quint16 f5 = 96;
constexpr quint16 escape = 53;

QString localized(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

// The shortcut recorder's view model driving its own key-detection client against a scripted helper on a
// virtual clock: what a sequence of keys records, the cancel-key recorder's differences, validation errors
// and warnings with the 3 s error clear, and how a recording ends.
class tst_ShortcutRecorderViewModel : public QObject {
    Q_OBJECT

    VirtualClock clock;
    std::shared_ptr<ScriptedKeyDetectionHelper> helper;
    std::unique_ptr<ShortcutRecorderViewModel> recorder;
    int writes = 0;
    // The tokens of the error clear's waits, in order.
    QList<CommonKit::CancellationToken> clearWaits;

    void make(bool allowsEscapeBinding, ShortcutRecorderViewModel::Validate validate = {}) {
        helper = std::make_shared<ScriptedKeyDetectionHelper>(clock);
        KeyDetectionClient::Collaborators detection;
        detection.transport = helper;
        detection.now = [this] { return clock.seconds(); };
        detection.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return clock.sleep(duration, token);
        };
        const auto clearSleep = [this](std::chrono::milliseconds duration,
                                       CommonKit::CancellationToken token) {
            clearWaits.append(token);
            return clock.sleep(duration, token);
        };
        recorder = std::make_unique<ShortcutRecorderViewModel>(
            ShortcutRecorderViewModel::Options{QStringLiteral("Click to record"), 144, allowsEscapeBinding,
                                               std::move(validate)},
            std::move(detection), clearSleep);
        recorder->setShortcut(KeyboardShortcut::fn());
        connect(recorder.get(), &ShortcutRecorderViewModel::shortcutChanged, this, [this] { ++writes; });
    }

    // Starts a recording that the helper grants at once; the virtual clock stands still meanwhile.
    void record() {
        recorder->click();
        QCOMPARE(recorder->clientState(), ClientState::ready);
        QCOMPARE(recorder->recorderState(), RecorderState::recording);
    }

    qsizetype exits() const { return helper->postsNamed(AppConfig::exitDetectionModeNotification()).size(); }

    static ShortcutValidationResult rejectAll(const KeyboardShortcut&) {
        return {{QStringLiteral("Conflicts with Voice Input in Primary group")}, {}};
    }
    static ShortcutValidationResult warnAll(const KeyboardShortcut&) {
        return {{}, {QStringLiteral("Conflicts with system shortcut: Quit (Ctrl+Q)")}};
    }

private Q_SLOTS:
    void init() {
        clock = VirtualClock();
        clock.holdAt(0ms);
        writes = 0;
        clearWaits.clear();
    }
    void cleanup() {
        recorder.reset();
        // Cancelled waits end on the next turns of the event loop.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    // Key sequences and what each recorder writes; an empty result means the recording ends with the
    // binding unchanged (Fn).
    void sequences_data() {
        QTest::addColumn<bool>("allowsEscapeBinding");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<KeyboardShortcut>("recorded");
        QTest::addColumn<int>("writesAfterAll");
        QTest::addColumn<bool>("stillRecording");
        QTest::addRow("Control then Option, released in order, record Control-Option at the last release")
            << false
            << QStringList{flags(leftControl), flags(leftControl | leftOption), flags(leftOption), flags({})}
            << KeyboardShortcut{std::nullopt, leftControl | leftOption} << 1 << false;
        QTest::addRow("releasing Control alone while Option is held records nothing")
            << false << QStringList{flags(leftControl), flags(leftControl | leftOption), flags(leftOption)}
            << KeyboardShortcut::fn() << 0 << true;
        QTest::addRow("Command-K is taken at the key-down and the late release is ignored")
            << false << QStringList{flags(leftCommand), keyDown(k, leftCommand), flags({})}
            << KeyboardShortcut{k, leftCommand} << 1 << false;
        QTest::addRow("a key-up records nothing") << false << QStringList{QStringLiteral("keyUp:%1:0").arg(k)}
                                                  << KeyboardShortcut::fn() << 0 << true;
        QTest::addRow("Escape ends an editor-row recorder and keeps its binding")
            << false << QStringList{keyDown(escape, leftCommand)} << KeyboardShortcut::fn() << 0 << false;
        QTest::addRow("the cancel recorder records Escape")
            << true << QStringList{keyDown(escape)} << KeyboardShortcut::escape() << 1 << false;
        QTest::addRow("F5 with Right Ctrl held records F5 alone in the cancel recorder")
            << true << QStringList{flags(M::fn()), keyDown(f5, M::fn())} << KeyboardShortcut{f5, {}} << 1
            << false;
        QTest::addRow("F5 with Right Ctrl held records Fn-F5 in the other recorders")
            << false << QStringList{flags(M::fn()), keyDown(f5, M::fn())} << KeyboardShortcut{f5, M::fn()}
            << 1 << false;
        QTest::addRow("Right Ctrl alone records Fn")
            << false << QStringList{flags(M::fn()), flags({})} << KeyboardShortcut::fn() << 1 << false;
    }
    void sequences() {
        QFETCH(bool, allowsEscapeBinding);
        QFETCH(QStringList, keys);
        QFETCH(KeyboardShortcut, recorded);
        QFETCH(int, writesAfterAll);
        QFETCH(bool, stillRecording);
        make(allowsEscapeBinding);
        record();
        for (const QString& key : std::as_const(keys))
            helper->sendRawKey(key);
        QCOMPARE(recorder->shortcut(), std::optional(recorded));
        QCOMPARE(writes, writesAfterAll);
        QCOMPARE(recorder->clientState(), stillRecording ? ClientState::ready : ClientState::idle);
        QCOMPARE(recorder->client().isActive(), stillRecording);
        QCOMPARE(exits(), stillRecording ? 0 : 1);
        // Written without validation: nothing to show.
        QCOMPARE(recorder->validationResult(), std::nullopt);
    }

    // While modifiers are held the button shows them; before any, the recording text.
    void heldModifiersShowOnTheButton() {
        make(false);
        record();
        QCOMPARE(recorder->content(), Content::recording);
        helper->sendRawKey(flags(leftControl | M::fn()));
        QCOMPARE(recorder->content(), Content::heldModifiers);
        QCOMPARE(recorder->currentModifiersText(), QStringLiteral("Left Ctrl + Right Ctrl"));
        QCOMPARE(recorder->helpText(), localized("settings.shortcuts.recorder.help.recording"));
    }

    // A rejection keeps the binding, looks rejected with the error in the tooltip, and clears 3 s later.
    void rejectionClearsAfterThreeSeconds() {
        make(false, rejectAll);
        record();
        helper->sendRawKey(keyDown(k, leftCommand));
        QCOMPARE(recorder->shortcut(), std::optional(KeyboardShortcut::fn()));
        QCOMPARE(writes, 0);
        QCOMPARE(exits(), 1);
        QCOMPARE(recorder->recorderState(), RecorderState::error);
        QCOMPARE(recorder->content(), Content::rejected);
        QCOMPARE(recorder->shortcutText(), QStringLiteral("Right Ctrl"));
        QCOMPARE(recorder->helpText(), QStringLiteral("Conflicts with Voice Input in Primary group"));
        // The editor rows show no message line.
        QVERIFY(!recorder->showsMessage());
        const std::chrono::milliseconds rejectedAt = clock.elapsed();
        clock.holdAt(rejectedAt + 2999ms);
        QVERIFY(QTest::qWaitFor([this] { return clock.isHeld(); }, 20000));
        QCOMPARE(recorder->recorderState(), RecorderState::error);
        clock.holdAt(rejectedAt + 3000ms);
        QVERIFY(QTest::qWaitFor([this] { return !recorder->validationResult(); }, 20000));
        QCOMPARE(recorder->recorderState(), RecorderState::idle);
        QCOMPARE(recorder->content(), Content::shortcut);
        QCOMPARE(recorder->helpText(), localized("settings.shortcuts.recorder.help.idle"));
    }

    // A new recording within the 3 s cancels the pending clear, which then cannot clear a newer result.
    void newRecordingCancelsThePendingClear() {
        bool reject = true;
        make(true, [&reject](const KeyboardShortcut& shortcut) {
            return reject ? rejectAll(shortcut) : warnAll(shortcut);
        });
        record();
        helper->sendRawKey(keyDown(k, leftCommand));
        QVERIFY(QTest::qWaitFor([this] { return clearWaits.size() == 1; }, 20000));
        QVERIFY(!clearWaits.first().isCancelled());
        reject = false;
        record();
        QVERIFY(clearWaits.first().isCancelled());
        helper->sendRawKey(keyDown(12, leftCommand));
        clock.holdAt(60s);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(clearWaits.size(), 1);
        QVERIFY(recorder->validationResult());
        QCOMPARE(recorder->message(), QStringLiteral("Conflicts with system shortcut: Quit (Ctrl+Q)"));
    }

    // A warning is written and kept, in the tooltip and under the cancel recorder's button, until the next
    // recording starts.
    void warningIsKeptUntilTheNextStart_data() {
        QTest::addColumn<bool>("allowsEscapeBinding");
        QTest::addRow("in an editor row") << false;
        QTest::addRow("in the cancel-key recorder") << true;
    }
    void warningIsKeptUntilTheNextStart() {
        QFETCH(bool, allowsEscapeBinding);
        make(allowsEscapeBinding, warnAll);
        record();
        helper->sendRawKey(keyDown(12, leftCommand));
        QCOMPARE(recorder->shortcut(), std::optional(KeyboardShortcut{12, leftCommand}));
        QCOMPARE(writes, 1);
        QCOMPARE(recorder->recorderState(), RecorderState::idle);
        QCOMPARE(recorder->helpText(), QStringLiteral("Conflicts with system shortcut: Quit (Ctrl+Q)"));
        QCOMPARE(recorder->showsMessage(), allowsEscapeBinding);
        QVERIFY(!recorder->messageIsError());
        clock.holdAt(60s);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(recorder->validationResult());
        QVERIFY(clearWaits.isEmpty());
        recorder->click();
        QCOMPARE(recorder->validationResult(), std::nullopt);
        QVERIFY(!recorder->showsMessage());
    }

    // The cancel recorder shows an error under its button too.
    void cancelRecorderShowsTheError() {
        make(true, rejectAll);
        record();
        helper->sendRawKey(keyDown(k));
        QVERIFY(recorder->showsMessage());
        QVERIFY(recorder->messageIsError());
        QCOMPARE(recorder->message(), QStringLiteral("Conflicts with Voice Input in Primary group"));
    }

    // Each way a recording ends without a capture tells the helper to leave detection.
    void endings_data() {
        QTest::addColumn<bool>("helperAnswers");
        QTest::addRow("a click while preparing") << false;
        QTest::addRow("a click while recording") << true;
    }
    void endings() {
        QFETCH(bool, helperAnswers);
        make(false);
        if (!helperAnswers)
            helper->answer = ScriptedKeyDetectionHelper::Answer::silent;
        recorder->click();
        QCOMPARE(recorder->clientState(), helperAnswers ? ClientState::ready : ClientState::preparing);
        QCOMPARE(recorder->content(), helperAnswers ? Content::recording : Content::preparing);
        QCOMPARE(recorder->helpText(), helperAnswers ? localized("settings.shortcuts.recorder.help.recording")
                                                     : localized("settings.shortcuts.recorder.preparing"));
        recorder->click();
        QCOMPARE(recorder->clientState(), ClientState::idle);
        QVERIFY(!recorder->client().isActive());
        QCOMPARE(exits(), 1);
        QCOMPARE(writes, 0);
    }

    // Leaving the screen while recording stops the session with the exit notice.
    void leavingTheScreenStops() {
        make(false);
        record();
        helper->sendRawKey(flags(leftControl));
        recorder->resetRecording();
        QCOMPARE(recorder->clientState(), ClientState::idle);
        QCOMPARE(recorder->currentModifiers(), M{});
        QCOMPARE(exits(), 1);
        // Late events of the ended session change nothing.
        helper->sendRawKey(flags({}));
        QCOMPARE(writes, 0);
    }

    // A helper that never becomes ready: the client gives up at the end of its budget and the button is
    // idle again.
    void clientsIdleEndsPreparing() {
        make(false);
        helper->answer = ScriptedKeyDetectionHelper::Answer::silent;
        recorder->click();
        QCOMPARE(recorder->clientState(), ClientState::preparing);
        clock.holdAt(20s);
        QVERIFY(QTest::qWaitFor([this] { return recorder->clientState() == ClientState::idle; }, 20000));
        QVERIFY(!recorder->client().isActive());
        QCOMPARE(recorder->recorderState(), RecorderState::idle);
        QCOMPARE(recorder->content(), Content::shortcut);
    }

    // Without a shortcut the placeholder shows; a rejection then shows an empty shortcut with the triangle.
    void placeholderAndAnEmptyRejection() {
        make(false, rejectAll);
        recorder->setShortcut(std::nullopt);
        QCOMPARE(recorder->content(), Content::placeholder);
        QCOMPARE(recorder->placeholder(), QStringLiteral("Click to record"));
        record();
        helper->sendRawKey(keyDown(k, leftCommand));
        QCOMPARE(recorder->content(), Content::rejected);
        QCOMPARE(recorder->shortcutText(), QString());
        QCOMPARE(recorder->shortcut(), std::nullopt);
    }
};

ORVO_TEST_MAIN(tst_ShortcutRecorderViewModel)
#include "tst_ShortcutRecorderViewModel.moc"
