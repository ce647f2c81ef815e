#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <Shared/OutputMute/RecordingOutputTimingOverride.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Audio/WaveFileWriter.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <MainApp/Views/Root/ContentViewModel.h>
#include <MainApp/Views/Settings/TranscriptionSettings.h>
#include <X11/keysym.h>
#include <cmath>
#include <csignal>

using OrvoKeyboard::AppConfig;
using TestSupport::HelperEndToEnd;

namespace {

constexpr int limit = 60'000;

enum class Origin { launchedByTheMainProgram, startedBeforeIt };
enum class Quit { sigtermToTheMainProgram, mainProgramMenu, helperStatusMenu };

using JournalPhase = OrvoKeyboardHelper::OutputMuteRecoveryJournal::Phase;

// What the desktop's output plays while the tests run: a quiet 440 Hz tone, two minutes long.
QString toneFile() {
    const QString path = TestSupport::scratchPath(QStringLiteral("tone")) + QStringLiteral("/tone.wav");
    if (QFileInfo::exists(path))
        return path;
    constexpr int rate = 16000;
    QByteArray samples(rate * 120 * 2, Qt::Uninitialized);
    for (int index = 0; index < rate * 120; ++index) {
        const auto value = qint16(3000 * std::sin(2 * M_PI * 440 * index / rate));
        samples[2 * index] = char(value & 0xff);
        samples[2 * index + 1] = char((value >> 8) & 0xff);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(TessimarCore::WaveFileWriter::header(rate, 1, samples.size()) + samples);
    return path;
}

QList<JournalPhase> journalPhases() {
    QList<JournalPhase> phases;
    for (const auto& entry : OrvoKeyboardHelper::OutputMuteRecoveryJournal(
                                 OrvoKeyboardHelper::OutputMuteRecoveryJournal::defaultDirectory())
                                 .load()
                                 .entries)
        phases.append(entry.phase);
    return phases;
}

QString text(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QString::fromLatin1(key));
}

// Past the onboarding, so the window shows the dashboard with its sidebar.
void onboarded() {
    AppConfig::standardDefaults()->set(true, OrvoKeyboard::ContentViewModel::onboardingCompletedKey);
}

// The next helper shows its onboarding hint once more: its going on Escape shows that the trigger keys
// are watched.
void helperShowsItsHintAgain() {
    CommonSettings::UserDefaults::suite(
        *OrvoKeyboard::ProgramBundleInfo::builtIn(OrvoKeyboard::ProgramBundleInfo::Program::helper)
             .identifier)
        ->removeObject(TessimarCore::HintManager::onboardingReadyCompletedKey);
}

} // namespace

Q_DECLARE_METATYPE(Origin)
Q_DECLARE_METATYPE(Quit)

// Both real programs on the test's desktop, the main window on its dashboard, "pause other audio while
// recording" on: what the main program does when the helper ends without being asked to, as the user sees
// it (the sidebar's helper row, a helper back at once, the output's sound back) and as its log tells it.
class tst_HelperLifetime : public QObject {
    Q_OBJECT

    std::unique_ptr<HelperEndToEnd> m_programs;

    qint64 mainProcess() { return m_programs->mainProgramProcess().processId(); }

    // Where the row's Start button is on the screen while the row shows.
    std::optional<QPoint> startButton() {
        const TestSupport::AccessibleApplication window(mainProcess());
        if (!window.middleOf(text("helper.notRunning")))
            return std::nullopt;
        return window.middleOf(text("helper.launch"), QStringLiteral("push button"));
    }
    bool dashboardShows() {
        return TestSupport::AccessibleApplication(mainProcess())
            .middleOf(text("sidebar.dashboard"))
            .has_value();
    }

    // Until the helper that runs now watches the trigger keys: its hint, the first overlay the window log
    // shows since it was cleared, goes on Escape.
    void waitForTheHelpersKeys() {
        const QString overlay = HelperEndToEnd::overlayTitle;
        QVERIFY(QTest::qWaitFor([&] { return !m_programs->windows().entries(overlay).isEmpty(); }, limit));
        QTRY_VERIFY_WITH_TIMEOUT((m_programs->user().tap(XK_Escape), !m_programs->windows().isShown(overlay)),
                                 limit);
    }

    // Holds the trigger until `recording` shows that the helper records. A helper that came up a moment
    // ago may not watch the keys yet (its hint may also have gone by itself): a press it did not see is
    // let go and made again.
    bool pressUntil(const std::function<bool()>& recording) {
        QDeadlineTimer deadline(limit);
        while (!deadline.hasExpired()) {
            m_programs->user().press(XK_Control_R);
            if (QTest::qWaitFor(recording, 5000))
                return true;
            m_programs->user().release(XK_Control_R);
        }
        return false;
    }

    // A dictation into the fields window reaches it, refined or not.
    void dictate(const QString& words) {
        m_programs->scriptDictation(words.toLower(), words + QLatin1Char('.'));
        QVERIFY(m_programs->fields().set("single", QString()));
        QVERIFY(m_programs->windows().activate(QStringLiteral("Fields")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return TestSupport::AccessibleApplication(m_programs->fields().processID()).hasActiveWindow();
            },
            limit));
        QVERIFY(m_programs->fields().send("focus single"));
        const int sessions = m_programs->speech().connectionCount();
        QVERIFY(pressUntil([&] { return m_programs->speech().connectionCount() > sessions; }));
        QTRY_VERIFY_WITH_TIMEOUT(m_programs->windows().isShown(HelperEndToEnd::overlayTitle), limit);
        QVERIFY(m_programs->playSpeech()->waitForFinished(limit));
        m_programs->user().release(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(m_programs->fields().text("single").startsWith(words), limit);
    }

    void startOnTheDashboard(Origin origin) {
        helperShowsItsHintAgain();
        m_programs = std::make_unique<HelperEndToEnd>(
            HelperEndToEnd::Options{.realMainProgram = true,
                                    .helperFirst = origin == Origin::startedBeforeIt,
                                    .beforeMainProgram = onboarded});
        QVERIFY2(m_programs->start(), qPrintable(m_programs->failure()));
        QVERIFY(
            QTest::qWaitFor([&] { return m_programs->windows().isShown(AppConfig::productName()); }, limit));
        QVERIFY(QTest::qWaitFor([&] { return dashboardShows(); }, limit));
        waitForTheHelpersKeys();
        if (QTest::currentTestFailed())
            return;
        // The main program knows the helper runs: the row is empty.
        QTRY_VERIFY_WITH_TIMEOUT(!startButton(), limit);
        QCOMPARE(m_programs->helperProcesses().size(), 1);
    }

    QString privateOutput() const { return QStringLiteral("privateoutput"); }
    bool outputBecomes(bool muted) { return m_programs->audio().waitForSinkMute(privateOutput(), muted); }

    // The helper that runs now, once it is another than `previous`; nothing after a minute.
    std::optional<qint64> nextHelper(qint64 previous) {
        std::optional<qint64> next;
        [[maybe_unused]] const bool found = QTest::qWaitFor(
            [&] {
                const QList<qint64> helpers = m_programs->helperProcesses();
                if (helpers.size() == 1 && helpers.first() != previous)
                    next = helpers.first();
                return next.has_value();
            },
            limit);
        return next;
    }

    // Holds the trigger until the output is muted and owed in the journal, then kills the helper; lets
    // go once it is gone.
    void killDuringARecording(qint64 helper) {
        m_programs->scriptDictation(QStringLiteral("muted output"), QStringLiteral("Muted output."));
        QVERIFY(m_programs->windows().activate(QStringLiteral("Fields")));
        QVERIFY(pressUntil(
            [&] { return m_programs->audio().sinkMuted(privateOutput()) == std::optional(true); }));
        QTRY_COMPARE_WITH_TIMEOUT(journalPhases(), QList<JournalPhase>{JournalPhase::owned}, limit);
        const std::optional<OrvoKeyboard::ProcessHandle> held =
            OrvoKeyboard::ProcessHandle::open(pid_t(helper));
        QVERIFY(held);
        QVERIFY(held->signal(SIGKILL));
        QVERIFY(held->waitForExit(std::chrono::milliseconds(limit)));
        m_programs->user().release(XK_Control_R);
    }

    int mainProgramSays(const QString& text) { return int(m_programs->mainProgramErrors().count(text)); }

private Q_SLOTS:
    void init() {
        // "Pause other audio while recording" is on; the helpers inherit the output deadlines a loaded
        // machine needs (syncing the journal can take a second there).
        AppConfig::sharedDefaults()->set(true,
                                         OrvoKeyboard::TranscriptionSettings::autoPauseBackgroundMediaKey);
        qputenv(OrvoKeyboardHelper::RecordingOutputTimingOverride::environmentVariable.toUtf8(),
                R"({"initialProtectionDeadline":30000,"postStartProtectionDeadline":30000,)"
                R"("muteCallbackDeadline":5000})");
    }
    void cleanup() { m_programs.reset(); }

    // The helper ends while the dashboard shows, whether the main program launched it or found it
    // running, by a polite SIGTERM or a SIGKILL the main program cannot restart from (it knows nothing of
    // how a helper it did not launch ended): the row comes within about a second, its Start brings a
    // helper back, the row goes, and the next dictation works.
    void aHelperThatEndsShowsTheRow_data() {
        QTest::addColumn<Origin>("origin");
        QTest::addColumn<int>("signalNumber");
        QTest::addRow("SIGTERM to the helper it launched") << Origin::launchedByTheMainProgram << SIGTERM;
        QTest::addRow("SIGKILL to a helper started before it") << Origin::startedBeforeIt << SIGKILL;
        QTest::addRow("SIGTERM to a helper started before it") << Origin::startedBeforeIt << SIGTERM;
    }
    void aHelperThatEndsShowsTheRow() {
        QFETCH(Origin, origin);
        QFETCH(int, signalNumber);
        startOnTheDashboard(origin);
        if (QTest::currentTestFailed())
            return;
        dictate(QStringLiteral("Before the helper ended"));
        if (QTest::currentTestFailed())
            return;

        const qint64 first = m_programs->helperProcesses().first();
        const std::optional<OrvoKeyboard::ProcessHandle> helper =
            OrvoKeyboard::ProcessHandle::open(pid_t(first));
        QVERIFY(helper);
        QElapsedTimer sinceTheEnd;
        QVERIFY(helper->signal(signalNumber));
        QVERIFY(helper->waitForExit(std::chrono::milliseconds(limit)));
        sinceTheEnd.start();
        std::optional<QPoint> start;
        QVERIFY(QTest::qWaitFor([&] { return (start = startButton()).has_value(); }, limit));
        qInfo("The row showed %lld ms after the helper ended", sinceTheEnd.elapsed());
        QVERIFY(m_programs->helperProcesses().isEmpty());

        helperShowsItsHintAgain();
        m_programs->windows().clear();
        m_programs->user().movePointer(*start);
        m_programs->user().click(1);
        QVERIFY(QTest::qWaitFor([&] { return !m_programs->helperProcesses().isEmpty(); }, limit));
        QVERIFY(m_programs->helperProcesses().first() != first);
        QTRY_VERIFY_WITH_TIMEOUT(!startButton(), limit);
        waitForTheHelpersKeys();
        if (QTest::currentTestFailed())
            return;
        dictate(QStringLiteral("After the helper came back"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_programs->helperProcesses().size(), 1);
    }

    // SIGKILL during a recording that muted the output, with a tone playing on it: the main program
    // launches a new helper at once and logs how the old one ended; the new helper gives the output back
    // and takes the next dictation. No row shows meanwhile.
    void aHelperKilledDuringARecordingIsRestarted() {
        startOnTheDashboard(Origin::launchedByTheMainProgram);
        if (QTest::currentTestFailed())
            return;
        const PulseTestSources::Playback tone(privateOutput(), toneFile(), m_programs->audio().address());
        QVERIFY(m_programs->fields().set("single", QString()));
        const qint64 killed = m_programs->helperProcesses().first();
        helperShowsItsHintAgain();
        m_programs->windows().clear();
        killDuringARecording(killed);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer sinceTheKill;
        sinceTheKill.start();
        const std::optional<qint64> restarted = nextHelper(killed);
        QVERIFY(restarted);
        const qint64 toTheNewHelper = sinceTheKill.elapsed();
        QVERIFY(outputBecomes(false));
        qInfo("A new helper ran %lld ms after the kill; the output was given back %lld ms after that",
              toTheNewHelper, sinceTheKill.elapsed() - toTheNewHelper);
        // The journal is written after the output was given back.
        QTRY_VERIFY_WITH_TIMEOUT(journalPhases().isEmpty(), limit);
        QTRY_COMPARE_WITH_TIMEOUT(
            mainProgramSays(
                QStringLiteral("Helper ended unexpectedly (killed by signal 9 (SIGKILL)); restarting it")),
            1, limit);
        QVERIFY(!startButton());

        waitForTheHelpersKeys();
        if (QTest::currentTestFailed())
            return;
        dictate(QStringLiteral("After the restart"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_programs->helperProcesses(), QList<qint64>{*restarted});
        QVERIFY(!startButton());
    }

    // Four abnormal ends within a minute: three restarts, then none; the row shows, the main program says
    // why, and it gives back the output the fourth helper left muted itself. Start brings a helper back.
    void aFourthEndWithinAMinuteShowsTheRowAndTheMainProgramGivesTheSoundBack() {
        startOnTheDashboard(Origin::launchedByTheMainProgram);
        if (QTest::currentTestFailed())
            return;
        const PulseTestSources::Playback tone(privateOutput(), toneFile(), m_programs->audio().address());
        qint64 helper = m_programs->helperProcesses().first();
        // The first three as soon as each helper runs: the minute counts from the first restart.
        for (int kill = 1; kill <= 3; ++kill) {
            const std::optional<OrvoKeyboard::ProcessHandle> held =
                OrvoKeyboard::ProcessHandle::open(pid_t(helper));
            QVERIFY(held);
            QVERIFY(held->signal(SIGKILL));
            QVERIFY(held->waitForExit(std::chrono::milliseconds(limit)));
            if (kill == 3) {
                helperShowsItsHintAgain();
                m_programs->windows().clear();
            }
            const std::optional<qint64> next = nextHelper(helper);
            QVERIFY2(next, qPrintable(QStringLiteral("no restart after kill %1").arg(kill)));
            helper = *next;
        }
        waitForTheHelpersKeys();
        if (QTest::currentTestFailed())
            return;
        killDuringARecording(helper);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(QTest::qWaitFor([&] { return startButton().has_value(); }, limit));
        QVERIFY(outputBecomes(false));
        // The journal is written after the output was given back.
        QTRY_VERIFY_WITH_TIMEOUT(journalPhases().isEmpty(), limit);
        QVERIFY(m_programs->helperProcesses().isEmpty());
        // What the main program said, as its standard error gets here.
        QTRY_COMPARE_WITH_TIMEOUT(
            mainProgramSays(QStringLiteral("Helper ended unexpectedly (killed by signal 9 (SIGKILL)); not "
                                           "restarting it: it was restarted 3 times within a minute")),
            1, limit);
        QCOMPARE(mainProgramSays(QStringLiteral("; restarting it")), 3);
        QTRY_COMPARE_WITH_TIMEOUT(
            mainProgramSays(QStringLiteral("No helper runs: restoring the output a helper left muted")), 1,
            limit);

        helperShowsItsHintAgain();
        m_programs->windows().clear();
        const std::optional<QPoint> start = startButton();
        QVERIFY(start);
        m_programs->user().movePointer(*start);
        m_programs->user().click(1);
        QVERIFY(QTest::qWaitFor([&] { return m_programs->helperProcesses().size() == 1; }, limit));
        waitForTheHelpersKeys();
        if (QTest::currentTestFailed())
            return;
        dictate(QStringLiteral("After the row"));
    }

    // A quit that ends both programs restarts nothing, whoever asked for it: SIGTERM to the main program,
    // the main program's menu (Ctrl+Q), the helper's status menu (its Quit, confirmed).
    void aQuitRestartsNothing_data() {
        QTest::addColumn<Quit>("quit");
        QTest::addRow("SIGTERM to the main program") << Quit::sigtermToTheMainProgram;
        QTest::addRow("the main program's Quit") << Quit::mainProgramMenu;
        QTest::addRow("the helper's status menu Quit") << Quit::helperStatusMenu;
    }
    void aQuitRestartsNothing() {
        QFETCH(Quit, quit);
        // The desktop's panel, there before the helper's status item asks for it.
        QProcess panel;
        if (quit == Quit::helperStatusMenu) {
            panel.start(QStringLiteral(ORVO_STATUS_MENU_PANEL));
            QVERIFY(panel.waitForStarted(limit));
        }
        startOnTheDashboard(Origin::launchedByTheMainProgram);
        if (QTest::currentTestFailed())
            return;
        QProcess& main = m_programs->mainProgramProcess();
        const qint64 helper = m_programs->helperProcesses().first();
        switch (quit) {
        case Quit::sigtermToTheMainProgram:
            ::kill(pid_t(main.processId()), SIGTERM);
            break;
        case Quit::mainProgramMenu:
            QVERIFY(m_programs->windows().activate(AppConfig::productName()));
            QVERIFY(QTest::qWaitFor(
                [&] { return TestSupport::AccessibleApplication(mainProcess()).hasActiveWindow(); }, limit));
            m_programs->user().press(XK_Control_L);
            m_programs->user().tap(XK_q);
            m_programs->user().release(XK_Control_L);
            break;
        case Quit::helperStatusMenu: {
            QVERIFY(
                QTest::qWaitFor([&] { return panel.canReadLine() || panel.waitForReadyRead(100); }, limit));
            QCOMPARE(panel.readLine().trimmed(), QByteArray("ready"));
            panel.write(text("common.quit").toUtf8() + "\n");
            std::optional<QPoint> confirm;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return (confirm = TestSupport::AccessibleApplication(helper).middleOf(
                                text("common.quit"), QStringLiteral("push button")))
                        .has_value();
                },
                limit));
            m_programs->user().movePointer(*confirm);
            m_programs->user().click(1);
            break;
        }
        }
        QVERIFY(main.waitForFinished(limit));
        QCOMPARE(main.exitStatus(), QProcess::NormalExit);
        QCOMPARE(main.exitCode(), 0);
        QVERIFY(m_programs->helperProcesses().isEmpty());
        QCOMPARE(mainProgramSays(QStringLiteral("Helper ended unexpectedly")), 0);
        if (quit == Quit::helperStatusMenu) {
            ::kill(pid_t(panel.processId()), SIGTERM);
            QVERIFY(panel.waitForFinished(limit));
        }
    }
};

ORVO_TEST_MAIN(tst_HelperLifetime)
#include "tst_HelperLifetime.moc"
