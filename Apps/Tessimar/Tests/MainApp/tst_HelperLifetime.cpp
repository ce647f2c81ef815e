#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Audio/WaveFileWriter.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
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

enum class Origin { launchedByTheMainProgram, startedBeforeIt, foundByTheMainProgramStartedAgain };
enum class Quit { sigtermToTheMainProgram, mainProgramMenu, helperStatusMenu };

using JournalPhase = OrvoKeyboardHelper::OutputMuteRecoveryJournal::Phase;
using JournalEntry = OrvoKeyboardHelper::OutputMuteRecoveryJournal::Entry;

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

QList<JournalEntry> journalEntries() {
    return OrvoKeyboardHelper::OutputMuteRecoveryJournal(
               OrvoKeyboardHelper::OutputMuteRecoveryJournal::defaultDirectory())
        .load()
        .entries;
}

QList<JournalPhase> journalPhases() {
    QList<JournalPhase> phases;
    for (const auto& entry : journalEntries())
        phases.append(entry.phase);
    return phases;
}

QString text(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QString::fromLatin1(key));
}

// The text in `language`, as a program that runs in it shows it.
QString textIn(const QString& language, const char* key) {
    const QString current = TessimarCore::LocalizedStrings::language();
    TessimarCore::LocalizedStrings::setLanguage(language);
    const QString translated = text(key);
    TessimarCore::LocalizedStrings::setLanguage(current);
    return translated;
}

// The labels of the entries of the status menu that process `pid` shows in the panel, read as a panel
// reads them (the item's dbusmenu layout); nothing while it shows no status item.
QStringList statusMenuLabels(qint64 pid) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
    for (const QString& item : names.value()) {
        // Its item is on a connection of its own, under its unique name.
        if (!item.startsWith(QLatin1Char(':')) || bus.interface()->servicePid(item).value() != uint(pid))
            continue;
        const auto call = [&](const QString& path, const QString& interface, const QString& method,
                              const QVariantList& arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(item, path, interface, method);
            message.setArguments(arguments);
            return bus.call(message, QDBus::Block, 10'000);
        };
        const QDBusMessage menu = call(
            QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        if (menu.type() != QDBusMessage::ReplyMessage)
            continue;
        const QString path =
            menu.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        const QString dbusMenu = QStringLiteral("com.canonical.dbusmenu");
        call(path, dbusMenu, QStringLiteral("AboutToShow"), {0});
        const QDBusMessage layout = call(path, dbusMenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() != 2)
            return {};
        const QDBusArgument root = layout.arguments().at(1).value<QDBusArgument>();
        int id = 0;
        QVariantMap properties;
        root.beginStructure();
        root >> id >> properties;
        QStringList labels;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            const QDBusArgument entry = child.variant().value<QDBusArgument>();
            int entryId = 0;
            QVariantMap entryProperties;
            entry.beginStructure();
            entry >> entryId >> entryProperties;
            entry.endStructure();
            labels.append(entryProperties.value(QStringLiteral("label")).toString());
        }
        root.endArray();
        root.endStructure();
        return labels;
    }
    return {};
}

// From now on a helper cannot prepare its store: a folder stands where the store's schema-upgrade lock
// belongs, so every attempt at the lock fails. The main program, whose store is open, needs the lock no
// more.
bool blockTheStore() {
    const QString lock = OrvoKeyboard::LinuxDatabaseUpgradeCoordinator::lockFilePath();
    QFile::remove(lock);
    return QDir().mkpath(lock);
}

bool unblockTheStore() {
    const QString lock = OrvoKeyboard::LinuxDatabaseUpgradeCoordinator::lockFilePath();
    return !QFileInfo(lock).isDir() || QDir(lock).removeRecursively();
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
    // The main program that a language restart started in place of the fixture's.
    std::optional<OrvoKeyboard::ProcessHandle> m_replacement;

    qint64 mainProcess() {
        return m_replacement ? qint64(m_replacement->pid()) : m_programs->mainProgramProcess().processId();
    }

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

    // Once `helper` watches the keys, a dictation reaches the fields window, with `helper` the one helper
    // and no row.
    void theNextDictationGoesTo(qint64 helper, const QString& words) {
        waitForTheHelpersKeys();
        if (QTest::currentTestFailed())
            return;
        dictate(words);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_programs->helperProcesses(), QList<qint64>{helper});
        QVERIFY(!startButton());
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
        if (origin == Origin::foundByTheMainProgramStartedAgain)
            startTheMainProgramAgain();
    }

    // The main program is killed (its helper runs on) and started again: it finds the helper running.
    void startTheMainProgramAgain() {
        const QList<qint64> helper = m_programs->helperProcesses();
        QVERIFY2(m_programs->killAndStartTheMainProgramAgain(), qPrintable(m_programs->failure()));
        QVERIFY(QTest::qWaitFor([&] { return dashboardShows(); }, limit));
        QTRY_VERIFY_WITH_TIMEOUT(!startButton(), limit);
        QCOMPARE(m_programs->helperProcesses(), helper);
    }

    // Ends the main program a language restart started, as the desktop does, with its helper.
    void endTheReplacement() {
        if (m_replacement) {
            m_replacement->signal(SIGTERM);
            QVERIFY(m_replacement->waitForExit(std::chrono::milliseconds(limit)));
        }
        m_replacement.reset();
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

    // The journal owes `output` its sound, as a helper's recording leaves an output it muted when the
    // output is unplugged.
    static void owe(const QString& output) {
        OrvoKeyboardHelper::OutputMuteRecoveryJournal(
            OrvoKeyboardHelper::OutputMuteRecoveryJournal::defaultDirectory())
            .upsert(JournalEntry{QUuid::createUuid(), output,
                                 OrvoKeyboardHelper::RecordingOutputRouteProfile::standard, false,
                                 JournalPhase::owned, JournalEntry::now(), 0});
    }

    // Loads a null sink named `sink`, as an output that is plugged in; its module.
    QString plugIn(const QString& sink) {
        return m_programs->audio()
            .pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=") + sink})
            .trimmed();
    }

    // The journal owes `output` its sound, and the desktop remembers it muted (its device restore), as a
    // recording leaves an output it muted when the output is unplugged: plugged in again, it comes back
    // muted.
    void unplugMuted(const QString& output) {
        QVERIFY(!m_programs->audio()
                     .pactl({QStringLiteral("load-module"), QStringLiteral("module-device-restore")})
                     .isEmpty());
        for (int plug = 0; plug < 2; ++plug) {
            const QString module = plugIn(output);
            QVERIFY(!module.isEmpty());
            if (plug == 0)
                m_programs->audio().pactl({QStringLiteral("set-sink-mute"), output, QStringLiteral("1")});
            QVERIFY(m_programs->audio().waitForSinkMute(output, true));
            m_programs->audio().pactl({QStringLiteral("unload-module"), module});
        }
        owe(output);
    }

    // Four helper ends within a minute: the main program launches no fifth, runs its own output recovery
    // over what the journal owes (as it did before each restart), and keeps watching the outputs it could
    // not give back.
    void leaveTheMainProgramAlone() {
        const qint64 last = useUpTheRestarts();
        if (QTest::currentTestFailed())
            return;
        const QString owed = QStringLiteral("Output recovery of the main program left outputs owed");
        const int before = mainProgramSays(owed);
        const std::optional<OrvoKeyboard::ProcessHandle> held =
            OrvoKeyboard::ProcessHandle::open(pid_t(last));
        QVERIFY(held && held->signal(SIGKILL));
        QVERIFY(held->waitForExit(std::chrono::milliseconds(limit)));
        QTRY_COMPARE_WITH_TIMEOUT(mainProgramSays(owed), before + 1, limit);
        QVERIFY(m_programs->helperProcesses().isEmpty());
    }

    // Kills the helper that runs three times, each as soon as the main program has launched the next:
    // the main program's three restarts of a minute; the helper that runs then.
    qint64 useUpTheRestarts() {
        qint64 helper = m_programs->helperProcesses().first();
        for (int kill = 1; kill <= 3; ++kill) {
            const std::optional<OrvoKeyboard::ProcessHandle> held =
                OrvoKeyboard::ProcessHandle::open(pid_t(helper));
            if (!held || !held->signal(SIGKILL) || !held->waitForExit(std::chrono::milliseconds(limit))) {
                QTest::qFail("the helper did not end", __FILE__, __LINE__);
                return 0;
            }
            if (kill == 3)
                m_programs->windows().clear();
            const std::optional<qint64> next = nextHelper(helper);
            if (!next) {
                QTest::qFail(qPrintable(QStringLiteral("no restart after kill %1").arg(kill)), __FILE__,
                             __LINE__);
                return 0;
            }
            helper = *next;
        }
        return helper;
    }

    int mainProgramSays(const QString& text) { return int(m_programs->mainProgramErrors().count(text)); }

private Q_SLOTS:
    void init() {
        // "Pause other audio while recording" is on; the helpers inherit the output deadlines a loaded
        // machine needs (syncing the journal can take a second there).
        AppConfig::sharedDefaults()->set(true,
                                         OrvoKeyboard::TranscriptionSettings::autoPauseBackgroundMediaKey);
        // Both programs speak English, whatever an earlier scenario chose.
        AppConfig::sharedDefaults()->set(QStringLiteral("en"), AppConfig::selectedLanguageKey);
        HelperEndToEnd::relaxOutputProtectionDeadlines();
    }
    void cleanup() {
        endTheReplacement();
        m_programs.reset();
        QVERIFY(unblockTheStore());
    }

    // The helper ends though nobody quit it, while the dashboard shows: whether the main program launched
    // it, found it running at its start, or found it when it was started again after it was killed; by a
    // polite SIGTERM or a SIGKILL. The main program launches a new helper at once and logs how the old one
    // ended (of a helper that is not its child it cannot know), no row shows, and the next dictation works.
    void aHelperThatEndsIsBroughtBack_data() {
        QTest::addColumn<Origin>("origin");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("ended");
        const QString unknown = QStringLiteral("how is unknown: it is not this program's child");
        QTest::addRow("SIGTERM to the helper it launched")
            << Origin::launchedByTheMainProgram << SIGTERM << QStringLiteral("exited with status 0");
        QTest::addRow("SIGKILL to a helper started before it")
            << Origin::startedBeforeIt << SIGKILL << unknown;
        QTest::addRow("SIGTERM to a helper started before it")
            << Origin::startedBeforeIt << SIGTERM << unknown;
        QTest::addRow("SIGKILL to the helper it found when it was started again")
            << Origin::foundByTheMainProgramStartedAgain << SIGKILL << unknown;
    }
    void aHelperThatEndsIsBroughtBack() {
        QFETCH(Origin, origin);
        QFETCH(int, signalNumber);
        QFETCH(QString, ended);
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
        helperShowsItsHintAgain();
        m_programs->windows().clear();
        QElapsedTimer sinceTheEnd;
        QVERIFY(helper->signal(signalNumber));
        QVERIFY(helper->waitForExit(std::chrono::milliseconds(limit)));
        sinceTheEnd.start();
        const std::optional<qint64> next = nextHelper(first);
        QVERIFY(next);
        qInfo("A new helper ran %lld ms after the old one ended", sinceTheEnd.elapsed());
        const QString said =
            QStringLiteral("Helper ended unexpectedly (") + ended + QStringLiteral("); restarting it");
        QTRY_COMPARE_WITH_TIMEOUT(mainProgramSays(said), 1, limit);
        QVERIFY(!startButton());
        theNextDictationGoesTo(*next, QStringLiteral("After the helper came back"));
    }

    // "Restart Now" after a new interface language, as a user does it on the settings page: the program
    // that takes over ends up with a helper of its own, whatever the old helper was still doing when it
    // looked for one. The new helper shows its hint in the new language and takes the next dictation.
    void aLanguageRestartEndsWithAHelperInTheNewLanguage() {
        // The desktop's panel, there before the helpers' status items ask for it.
        QProcess panel;
        panel.start(QStringLiteral(ORVO_STATUS_MENU_PANEL));
        QVERIFY(panel.waitForStarted(limit));
        startOnTheDashboard(Origin::launchedByTheMainProgram);
        if (QTest::currentTestFailed())
            return;
        dictate(QStringLiteral("Before the restart"));
        if (QTest::currentTestFailed())
            return;
        const qint64 first = mainProcess();
        const qint64 oldHelper = m_programs->helperProcesses().first();
        helperShowsItsHintAgain();
        m_programs->windows().clear();
        QVERIFY(m_programs->click(first, text("sidebar.settings"), QStringLiteral("label")));
        QVERIFY(m_programs->click(first, text("settings.language.title"), QStringLiteral("combo box")));
        QVERIFY(m_programs->click(first, text("settings.language.japanese")));
        QVERIFY(
            m_programs->click(first, text("settings.language.restart.now"), QStringLiteral("push button")));
        QVERIFY(m_programs->mainProgramProcess().waitForFinished(limit));
        QCOMPARE(m_programs->mainProgramProcess().exitCode(), 0);
        const std::optional<qint64> second = HelperEndToEnd::mainProgramAfter(first);
        QVERIFY(second);
        m_replacement = OrvoKeyboard::ProcessHandle::open(pid_t(*second));
        QVERIFY(m_replacement);

        const std::optional<qint64> helper = nextHelper(oldHelper);
        QVERIFY(helper);
        // Its status menu speaks the new language.
        const QString quit = textIn(QStringLiteral("ja"), "common.quit");
        QVERIFY(QTest::qWaitFor([&] { return statusMenuLabels(*helper).contains(quit); }, limit));
        waitForTheHelpersKeys();
        if (QTest::currentTestFailed())
            return;
        dictate(QStringLiteral("After the restart"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_programs->helperProcesses(), QList<qint64>{*helper});
        ::kill(pid_t(panel.processId()), SIGTERM);
        QVERIFY(panel.waitForFinished(limit));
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
        theNextDictationGoesTo(*restarted, QStringLiteral("After the restart"));
    }

    // Four abnormal ends within a minute: three restarts, then none; the row shows, the main program says
    // why, and it gives back the output the fourth helper left muted itself. Start brings a helper back.
    void aFourthEndWithinAMinuteShowsTheRowAndTheMainProgramGivesTheSoundBack() {
        startOnTheDashboard(Origin::launchedByTheMainProgram);
        if (QTest::currentTestFailed())
            return;
        const PulseTestSources::Playback tone(privateOutput(), toneFile(), m_programs->audio().address());
        // The first three as soon as each helper runs: the minute counts from the first restart.
        helperShowsItsHintAgain();
        const qint64 helper = useUpTheRestarts();
        if (QTest::currentTestFailed())
            return;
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
            mainProgramSays(
                QStringLiteral("No helper watches the outputs: restoring the output a helper left muted")),
            1, limit);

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

    // While no helper runs, the main program keeps watching an output the journal owes that was unplugged
    // when it looked (the status the helper's popover would show is none then): the output comes back
    // muted, as the desktop restores a device's state, and the main program gives its sound back.
    void anOutputThatComesBackWhileNoHelperRunsIsGivenBack() {
        startOnTheDashboard(Origin::launchedByTheMainProgram);
        if (QTest::currentTestFailed())
            return;
        const QString unplugged = QStringLiteral("unpluggedoutput");
        unplugMuted(unplugged);
        if (QTest::currentTestFailed())
            return;
        leaveTheMainProgramAlone();
        if (QTest::currentTestFailed())
            return;

        QVERIFY(!plugIn(unplugged).isEmpty());
        QVERIFY(m_programs->audio().waitForSinkMute(unplugged, false, std::chrono::milliseconds(limit)));
        QTRY_VERIFY_WITH_TIMEOUT(journalPhases().isEmpty(), limit);
        QVERIFY(m_programs->helperProcesses().isEmpty());
    }

    // The main program's own output recovery still watches an output it could not give back (unplugged),
    // as no restart was left for the last helper that ended; then a helper is started by hand (as the
    // desktop's menu entry or autostart starts one). The main program hands its recovery over as the
    // helper takes its bus name: while the helper's recording keeps the desktop's output muted, the
    // unplugged output's return makes nothing of the main program give the desktop's output back or write
    // over the helper's entry. Once the recording ends the helper settles both.
    void aHelperStartedByHandTakesTheOutputRecoveryOver() {
        startOnTheDashboard(Origin::launchedByTheMainProgram);
        if (QTest::currentTestFailed())
            return;
        const QString unplugged = QStringLiteral("unpluggedoutput");
        owe(unplugged);
        leaveTheMainProgramAlone();
        if (QTest::currentTestFailed())
            return;

        helperShowsItsHintAgain();
        m_programs->windows().clear();
        QVERIFY2(m_programs->startHelperByHand(), qPrintable(m_programs->failure()));
        waitForTheHelpersKeys();
        if (QTest::currentTestFailed())
            return;
        const PulseTestSources::Playback tone(privateOutput(), toneFile(), m_programs->audio().address());
        m_programs->scriptDictation(QStringLiteral("handed over"), QStringLiteral("Handed over."));
        QVERIFY(m_programs->fields().set("single", QString()));
        QVERIFY(m_programs->windows().activate(QStringLiteral("Fields")));
        QVERIFY(m_programs->fields().send("focus single"));
        QVERIFY(pressUntil(
            [&] { return m_programs->audio().sinkMuted(privateOutput()) == std::optional(true); }));
        QTRY_COMPARE_WITH_TIMEOUT(journalPhases(),
                                  (QList<JournalPhase>{JournalPhase::owned, JournalPhase::owned}), limit);
        const QList<JournalEntry> recorded = journalEntries();

        // The unplugged output comes back while the recording goes on.
        QVERIFY(!plugIn(unplugged).isEmpty());
        const std::unique_ptr<PulseTestSources::Playback> speech = m_programs->playSpeech();
        QElapsedTimer recording;
        recording.start();
        while (recording.elapsed() < 10'000 || !speech->waitForFinished(0)) {
            QCOMPARE(m_programs->audio().sinkMuted(privateOutput()), std::optional(true));
            QCOMPARE(journalEntries(), recorded);
            QTest::qWait(100);
        }
        m_programs->user().release(XK_Control_R);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_programs->fields().text("single").startsWith(QStringLiteral("Handed over")), limit);
        QVERIFY(outputBecomes(false));
        // Both obligations settled: the helper's own, and the output that came back as it was.
        QTRY_VERIFY_WITH_TIMEOUT(journalPhases().isEmpty(), limit);
    }

    // The helper ends during a recording that muted the output, or while the journal owes an output that
    // was unplugged, and the helper the main program launches in its place cannot prepare its store. Such
    // a helper watches no output: the main program gives the sound back itself (the unplugged output once
    // it comes back muted). Once the store can be prepared, the helper takes the next dictation.
    void aHelperThatCannotPrepareItsStoreLeavesTheOutputsToTheMainProgram_data() {
        QTest::addColumn<bool>("unplugged");
        QTest::addRow("the output its recording muted") << false;
        QTest::addRow("an output the journal owes, unplugged") << true;
    }
    void aHelperThatCannotPrepareItsStoreLeavesTheOutputsToTheMainProgram() {
        QFETCH(bool, unplugged);
        startOnTheDashboard(Origin::launchedByTheMainProgram);
        if (QTest::currentTestFailed())
            return;
        const qint64 ended = m_programs->helperProcesses().first();
        const QString owed = QStringLiteral("unpluggedoutput");
        if (unplugged) {
            unplugMuted(owed);
            if (QTest::currentTestFailed())
                return;
        }
        const PulseTestSources::Playback tone(privateOutput(), toneFile(), m_programs->audio().address());
        QVERIFY(m_programs->fields().set("single", QString()));
        helperShowsItsHintAgain();
        m_programs->windows().clear();
        QVERIFY(blockTheStore());
        if (unplugged) {
            const std::optional<OrvoKeyboard::ProcessHandle> held =
                OrvoKeyboard::ProcessHandle::open(pid_t(ended));
            QVERIFY(held && held->signal(SIGKILL));
            QVERIFY(held->waitForExit(std::chrono::milliseconds(limit)));
        } else {
            killDuringARecording(ended);
            if (QTest::currentTestFailed())
                return;
        }
        const std::optional<qint64> next = nextHelper(ended);
        QVERIFY(next);

        if (unplugged) {
            QTRY_COMPARE_WITH_TIMEOUT(mainProgramSays(QStringLiteral("left outputs owed")), 1, limit);
            QVERIFY(!plugIn(owed).isEmpty());
            QVERIFY(m_programs->audio().waitForSinkMute(owed, false, std::chrono::milliseconds(limit)));
        } else {
            QVERIFY(outputBecomes(false));
        }
        // The journal is written after the output was given back.
        QTRY_VERIFY_WITH_TIMEOUT(journalPhases().isEmpty(), limit);
        QCOMPARE(m_programs->helperProcesses(), QList<qint64>{*next});

        // A press has the helper try its store again at once.
        QVERIFY(unblockTheStore());
        m_programs->user().tap(XK_Control_R);
        theNextDictationGoesTo(*next, QStringLiteral("Once the store was prepared"));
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
