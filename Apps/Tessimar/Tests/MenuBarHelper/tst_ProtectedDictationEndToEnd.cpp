#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTest>

#include <State/MenuBarAppState.h>
#include <X11/keysym.h>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::ProgramBundleInfo::Program;
using OrvoKeyboardHelper::MenuBarAppState;
using OrvoKeyboardHelper::OutputMuteRecoveryJournal;
using TestSupport::HelperEndToEnd;
using JournalPhase = OutputMuteRecoveryJournal::Phase;

// The real helper with "pause other audio while recording" on: its server's default sink, "privateoutput",
// is the desktop's output; the speech plays into "privatesink", which feeds the microphone.
class tst_ProtectedDictationEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_desktop;

    QString pactl(QStringList arguments) const { return m_desktop->audio().pactl(arguments); }
    bool becomesMuted(const QString& sink, bool muted) const {
        return m_desktop->audio().waitForSinkMute(sink, muted);
    }
    static QList<JournalPhase> journalPhases() {
        QList<JournalPhase> phases;
        for (const OutputMuteRecoveryJournal::Entry& entry :
             OutputMuteRecoveryJournal(OutputMuteRecoveryJournal::defaultDirectory()).load().entries)
            phases.append(entry.phase);
        return phases;
    }
    // The journal shows `phases` within a few seconds: an entry is marked owned only after its mute was
    // confirmed, and emptied only after the settlement.
    static bool journalReaches(const QList<JournalPhase>& phases) {
        QDeadlineTimer deadline(std::chrono::seconds(30));
        while (journalPhases() != phases) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(20);
        }
        return true;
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
        QVERIFY(becomesMuted(QStringLiteral("privateoutput"), true));
        QVERIFY(journalReaches({JournalPhase::owned}));
        during();
        speak();
        m_desktop->user().release(XK_Control_R);
        // Refined or not, the dictation reached the field.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_desktop->fields().text("single").startsWith(QStringLiteral("Muted output")), 60'000);
    }

private Q_SLOTS:
    void initTestCase() {
        AppConfig::sharedDefaults()->set(true, MenuBarAppState::Collaborators::autoPauseBackgroundMediaKey);
        HelperEndToEnd::relaxOutputProtectionDeadlines();
        m_desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
        // The trigger keys are watched only once the start-up's output recovery has ended, a little after
        // the store is ready.
        QVERIFY2(m_desktop->putAwayOnboardingHint(), qPrintable(m_desktop->failure()));
    }
    void cleanupTestCase() {
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        m_desktop.reset();
        AppConfig::sharedDefaults()->removeObject(
            MenuBarAppState::Collaborators::autoPauseBackgroundMediaKey);
    }

    // Muted while the trigger is held, given back once the recording settled; the journal owes it
    // meanwhile and is empty after.
    void mutedWhileHeld() {
        dictate([] {});
        QVERIFY(becomesMuted(QStringLiteral("privateoutput"), false));
        QVERIFY(journalReaches({}));
    }

    // The user unmutes during the recording: it stays unmuted. (An unmute while the start still confirms
    // its mute fails that start: the test waits until the capture runs, which its audio shows.)
    void aManualUnmuteStays() {
        const qsizetype heardBefore = m_desktop->speech().audioBytesHeard();
        dictate([this, heardBefore] {
            QTRY_VERIFY_WITH_TIMEOUT(m_desktop->speech().audioBytesHeard() > heardBefore, 60'000);
            pactl({QStringLiteral("set-sink-mute"), QStringLiteral("privateoutput"), QStringLiteral("0")});
            QVERIFY(journalReaches({}));
        });
        QCOMPARE(m_desktop->audio().sinkMuted(QStringLiteral("privateoutput")), std::optional(false));
    }

    // Another output becomes the default during the recording: it is muted too, and both come back.
    void followsANewDefaultSink() {
        const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                      QStringLiteral("sink_name=headphones")});
        QVERIFY(!module.isEmpty());
        const qsizetype heardBefore = m_desktop->speech().audioBytesHeard();
        dictate([this, heardBefore] {
            // During the capture: a switch while the start still confirms its mute is the start's to
            // follow, within its own deadline.
            QTRY_VERIFY_WITH_TIMEOUT(m_desktop->speech().audioBytesHeard() > heardBefore, 60'000);
            pactl({QStringLiteral("set-default-sink"), QStringLiteral("headphones")});
            QVERIFY(becomesMuted(QStringLiteral("headphones"), true));
            QVERIFY(journalReaches({JournalPhase::owned, JournalPhase::owned}));
        });
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("privateoutput")});
        QVERIFY(becomesMuted(QStringLiteral("headphones"), false));
        QVERIFY(becomesMuted(QStringLiteral("privateoutput"), false));
        QVERIFY(journalReaches({}));
        pactl({QStringLiteral("unload-module"), module});
    }
    // Built-in audio on some machines names its bus "platform", which no route profile covers: the
    // dictation goes through, and that output is never muted.
    void anOutputOnABusNoProfileCoversIsLeftPlaying() {
        const QString module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                      QStringLiteral("sink_name=platformoutput"),
                                      QStringLiteral("sink_properties=device.bus=platform")});
        QVERIFY(!module.isEmpty());
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("platformoutput")});
        // Also when the test fails: the tests after it dictate on the desktop's output.
        const auto restore = qScopeGuard([this, module] {
            pactl({QStringLiteral("set-default-sink"), QStringLiteral("privateoutput")});
            pactl({QStringLiteral("unload-module"), module});
        });
        m_desktop->scriptDictation(QStringLiteral("left playing"), QStringLiteral("Left playing."));
        QVERIFY(m_desktop->fields().set("single", QString()));
        QVERIFY(m_desktop->fields().send("focus single"));
        const qsizetype heardBefore = m_desktop->speech().audioBytesHeard();
        m_desktop->user().press(XK_Control_R);
        // The capture runs.
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->speech().audioBytesHeard() > heardBefore, 60'000);
        QCOMPARE(m_desktop->audio().sinkMuted(QStringLiteral("platformoutput")), std::optional(false));
        speak();
        m_desktop->user().release(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_desktop->fields().text("single").startsWith(QStringLiteral("Left playing")), 60'000);
        QCOMPARE(m_desktop->audio().sinkMuted(QStringLiteral("platformoutput")), std::optional(false));
        QVERIFY(journalPhases().isEmpty());
    }

    // Killed while the trigger is held, the helper leaves the output muted and owed; the next start's
    // recovery gives it back before the trigger keys are watched again. The keys' being watched shows as
    // the onboarding hint going on Escape, so the restarted helper is made to show it once more.
    void killedWhileHeldIsRecoveredOnTheNextStart() {
        m_desktop->scriptDictation(QStringLiteral("muted output"), QStringLiteral("Muted output."));
        m_desktop->user().press(XK_Control_R);
        QVERIFY(becomesMuted(QStringLiteral("privateoutput"), true));
        QVERIFY(journalReaches({JournalPhase::owned}));
        m_desktop->killHelper();
        m_desktop->user().release(XK_Control_R);
        QCOMPARE(m_desktop->audio().sinkMuted(QStringLiteral("privateoutput")), std::optional(true));
        QCOMPARE(journalPhases(), QList<JournalPhase>{JournalPhase::owned});

        CommonSettings::UserDefaults::suite(
            *OrvoKeyboard::ProgramBundleInfo::builtIn(Program::helper).identifier)
            ->removeObject(TessimarCore::HintManager::onboardingReadyCompletedKey);
        QVERIFY2(m_desktop->restartHelper(), qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->putAwayOnboardingHint(), qPrintable(m_desktop->failure()));
        QCOMPARE(m_desktop->audio().sinkMuted(QStringLiteral("privateoutput")), std::optional(false));
        QVERIFY(journalPhases().isEmpty());
    }
};

ORVO_TEST_MAIN(tst_ProtectedDictationEndToEnd)
#include "tst_ProtectedDictationEndToEnd.moc"
