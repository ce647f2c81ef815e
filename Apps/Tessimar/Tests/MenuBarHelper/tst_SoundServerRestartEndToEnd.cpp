#include <Shared/Config/AppConfig.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QScopeGuard>
#include <QTest>

#include <State/MenuBarAppState.h>
#include <X11/keysym.h>
#include <algorithm>

using OrvoKeyboard::AppConfig;
using OrvoKeyboardHelper::MenuBarAppState;
using OrvoKeyboardHelper::OutputMuteRecoveryJournal;
using TestSupport::HelperEndToEnd;

// The real helper while the desktop's sound server goes away and comes back, as it does when the user's
// session restarts it, between two dictations or during one: each dictation records and inserts its
// text, with "pause other audio while recording" off and on.
class tst_SoundServerRestartEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_desktop;

    static void setMuting(bool on) {
        AppConfig::sharedDefaults()->set(on, MenuBarAppState::Collaborators::autoPauseBackgroundMediaKey);
    }
    static bool journalIsEmpty() {
        return OutputMuteRecoveryJournal(OutputMuteRecoveryJournal::defaultDirectory())
            .load()
            .entries.empty();
    }

    // Holds the trigger while the speech plays and lets go; the refined text reached the field, and the
    // desktop's output plays again with nothing owed for it.
    void dictate(const QString& transcript, const QString& refined) {
        m_desktop->scriptDictation(transcript, refined);
        QVERIFY(m_desktop->fields().set("single", QString()));
        QVERIFY(m_desktop->fields().send("focus single"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        m_desktop->user().press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        {
            const auto speech = m_desktop->playSpeech();
            const bool played = speech->waitForFinished(60'000);
            m_desktop->user().release(XK_Control_R);
            QVERIFY(played);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), refined, 60'000);
        QVERIFY(m_desktop->audio().waitForSinkMute(QStringLiteral("privateoutput"), false));
        QTRY_VERIFY_WITH_TIMEOUT(journalIsEmpty(), 60'000);
    }

private Q_SLOTS:
    void initTestCase() {
        HelperEndToEnd::relaxOutputProtectionDeadlines();
        m_desktop = std::make_unique<HelperEndToEnd>();
        QVERIFY2(m_desktop->start(), qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->putAwayOnboardingHint(), qPrintable(m_desktop->failure()));
    }
    void cleanupTestCase() {
        setMuting(false);
        QVERIFY2(m_desktop->stopHelper(), qPrintable(m_desktop->failure()));
        m_desktop.reset();
    }

    void theDictationAfterARestartIsInserted_data() {
        QTest::addColumn<bool>("muting");
        QTest::addColumn<bool>("crash");
        QTest::newRow("muting off, the server killed") << false << true;
        QTest::newRow("muting off, the server stopped") << false << false;
        QTest::newRow("muting on, the server killed") << true << true;
        QTest::newRow("muting on, the server stopped") << true << false;
    }
    // A dictation, the server ended (killed as a crash ends it, or stopped as a restart does) and started
    // again while the helper is idle, and the next dictation: both reach the field.
    void theDictationAfterARestartIsInserted() {
        QFETCH(bool, muting);
        QFETCH(bool, crash);
        setMuting(muting);
        const auto off = qScopeGuard([] { setMuting(false); });
        dictate(QStringLiteral("these words came before the sound server restarted"),
                QStringLiteral("These words came before the sound server restarted."));
        if (QTest::currentTestFailed())
            return;
        if (crash)
            m_desktop->audio().kill();
        QVERIFY(m_desktop->audio().restart());
        dictate(QStringLiteral("these words came after the sound server restarted"),
                QStringLiteral("These words came after the sound server restarted."));
    }

    void aRestartDuringAProtectedDictation_data() {
        QTest::addColumn<bool>("crash");
        QTest::addColumn<int>("restartAfterMs");
        QTest::newRow("the server killed early") << true << 1400;
        QTest::newRow("the server stopped early") << false << 1400;
        QTest::newRow("the server killed late") << true << 2900;
    }
    // The server goes away and comes back while a dictation that paused other audio records: the muted
    // output it had is gone with the server, and the new one cannot be held muted before the user lets
    // go. The recording goes on without the pause, as a start with pausing off does, and its text
    // reaches the field; the overlay closes, the output plays again and nothing stays owed.
    void aRestartDuringAProtectedDictation() {
        QFETCH(bool, crash);
        QFETCH(int, restartAfterMs);
        setMuting(true);
        const auto off = qScopeGuard([] { setMuting(false); });
        const QString refined = QStringLiteral("These words outlived the sound server.");
        m_desktop->scriptDictation(QStringLiteral("these words outlived the sound server"), refined);
        QVERIFY(m_desktop->fields().set("single", QString()));
        QVERIFY(m_desktop->fields().send("focus single"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        m_desktop->user().press(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        QVERIFY(m_desktop->audio().waitForSinkMute(QStringLiteral("privateoutput"), true));
        {
            const auto speech = m_desktop->playSpeech();
            QTest::qWait(restartAfterMs);
            if (crash)
                m_desktop->audio().kill();
            const bool restarted = m_desktop->audio().restart();
            QTest::qWait(std::max(0, 4000 - restartAfterMs));
            m_desktop->user().release(XK_Control_R);
            QVERIFY(restarted);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->fields().text("single"), refined, 60'000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop->windows().isShown(HelperEndToEnd::overlayTitle), 60'000);
        QVERIFY(m_desktop->audio().waitForSinkMute(QStringLiteral("privateoutput"), false));
        QTRY_VERIFY_WITH_TIMEOUT(journalIsEmpty(), 60'000);
        // The next protected dictation pauses other audio again.
        dictate(QStringLiteral("these words came after the sound server restarted"),
                QStringLiteral("These words came after the sound server restarted."));
    }
};

ORVO_TEST_MAIN(tst_SoundServerRestartEndToEnd)
#include "tst_SoundServerRestartEndToEnd.moc"
