#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Services/OutputMuteRecoveryJournal.h>
#include <State/MenuBarAppState.h>
#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboardHelper::MenuBarAppState;
using OrvoKeyboardHelper::OutputMuteRecoveryJournal;
using TestSupport::HelperEndToEnd;
using JournalPhase = OutputMuteRecoveryJournal::Phase;

// The real helper with "pause other audio while recording" on: its server's default sink, "privateoutput",
// is the desktop's output; the speech plays into "privatesink", which feeds the microphone.
class tst_ProtectedDictationEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_desktop;

    QString pactl(QStringList arguments) const {
        return PulseTestSources::pactl(
            QStringList{QStringLiteral("--server=") + m_desktop->audio().address()} + arguments);
    }
    bool muted(const QString& sink) const {
        return pactl({QStringLiteral("get-sink-mute"), sink}).endsWith(QStringLiteral("yes"));
    }
    static QList<JournalPhase> journalPhases() {
        QList<JournalPhase> phases;
        for (const OutputMuteRecoveryJournal::Entry& entry :
             OutputMuteRecoveryJournal(OutputMuteRecoveryJournal::defaultDirectory()).load().entries)
            phases.append(entry.phase);
        return phases;
    }
    void speak() {
        const auto speech = m_desktop->playSpeech();
        QVERIFY(speech->waitForFinished(60'000));
    }
    // Holds the trigger until the output is muted, runs `during`, plays the speech, lets go, and waits
    // until the dictation reached the field.
    void dictate(const std::function<void()>& during) {
        m_desktop->scriptDictation(QStringLiteral("muted output"), QStringLiteral("Muted output."));
        QVERIFY(m_desktop->fields().set("single", QString()));
        QVERIFY(m_desktop->fields().send("focus single"));
        m_desktop->user().press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(muted(QStringLiteral("privateoutput")), 60'000);
        QCOMPARE(journalPhases(), QList<JournalPhase>{JournalPhase::owned});
        during();
        speak();
        m_desktop->user().release(XK_Control_R);
        // Refined or not, the dictation reached the field.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_desktop->fields().text("single").startsWith(QStringLiteral("Muted output")), 60'000);
    }

private Q_SLOTS:
    void initTestCase() {
        AppConfig::sharedDefaults()->set(true, MenuBarAppState::autoPauseBackgroundMediaKey);
        m_desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
    }
    void cleanupTestCase() {
        QVERIFY(m_desktop->stopHelper());
        m_desktop.reset();
        AppConfig::sharedDefaults()->removeObject(MenuBarAppState::autoPauseBackgroundMediaKey);
    }

    // Muted while the trigger is held, given back once the recording settled; the journal owes it
    // meanwhile and is empty after.
    void mutedWhileHeld() {
        dictate([] {});
        QTRY_VERIFY_WITH_TIMEOUT(!muted(QStringLiteral("privateoutput")), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(journalPhases().isEmpty(), 10'000);
    }

    // The user unmutes during the recording: it stays unmuted.
    void aManualUnmuteStays() {
        dictate([this] {
            pactl({QStringLiteral("set-sink-mute"), QStringLiteral("privateoutput"), QStringLiteral("0")});
            QTRY_VERIFY_WITH_TIMEOUT(journalPhases().isEmpty(), 10'000);
        });
        QVERIFY(!muted(QStringLiteral("privateoutput")));
    }

    // Another output becomes the default during the recording: it is muted too, and both come back.
    void followsANewDefaultSink() {
        const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                      QStringLiteral("sink_name=headphones")});
        QVERIFY(!module.isEmpty());
        dictate([this] {
            pactl({QStringLiteral("set-default-sink"), QStringLiteral("headphones")});
            QTRY_VERIFY_WITH_TIMEOUT(muted(QStringLiteral("headphones")), 10'000);
            QCOMPARE(journalPhases(), (QList<JournalPhase>{JournalPhase::owned, JournalPhase::owned}));
        });
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("privateoutput")});
        QTRY_VERIFY_WITH_TIMEOUT(!muted(QStringLiteral("headphones")), 15'000);
        QTRY_VERIFY_WITH_TIMEOUT(!muted(QStringLiteral("privateoutput")), 15'000);
        QTRY_VERIFY_WITH_TIMEOUT(journalPhases().isEmpty(), 15'000);
        pactl({QStringLiteral("unload-module"), module});
    }
};

ORVO_TEST_MAIN(tst_ProtectedDictationEndToEnd)
#include "tst_ProtectedDictationEndToEnd.moc"
