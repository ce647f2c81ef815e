#include <CommonKit/BundleInfo.h>
#include <CommonKit/FileLock.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/InterProcess/RecordingAudioHelperRestartRequest.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/BusMonitor.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/PrivateBus.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <MainApp/Views/Root/ContentViewModel.h>
#include <X11/keysym.h>
#include <csignal>

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::LinuxDatabaseUpgradeCoordinator;
using TestSupport::HelperEndToEnd;

namespace {

constexpr int limit = 60'000;

QString mainName() {
    return InterProcessChannel::busName(InterProcessChannel::Role::mainApplication);
}
QString helperName() {
    return InterProcessChannel::busName(InterProcessChannel::Role::helperApplication);
}

bool ownsName(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

// Runs the event loop until OrvoKeyboard has looked for a running helper at the end of its launch, its
// listeners installed.
bool launchChecked(HelperEndToEnd& programs) {
    return QTest::qWaitFor(
        [&] {
            const QString owner = QDBusConnection::sessionBus().interface()->serviceOwner(mainName());
            const auto calls = programs.bus().calls();
            return std::any_of(calls.begin(), calls.end(), [&](const auto& call) {
                return call.sender == owner && call.member == QLatin1String("GetConnectionUnixProcessID") &&
                       call.strings.contains(helperName());
            });
        },
        limit);
}

// The terms the store both programs share holds.
QStringList storedTerms() {
    QStringList terms;
    const auto container = OrvoKeyboard::DatabaseMigrator::createModelContainer();
    if (!container)
        return terms;
    for (const auto& entry : OrvoKeyboard::ModelContext(container).fetch<OrvoKeyboard::DictionaryEntry>())
        terms.append(entry->term);
    return terms;
}

// Ends OrvoKeyboard as the desktop does; true when it ended on its own with status 0.
bool endsCleanly(QProcess& program) {
    ::kill(pid_t(program.processId()), SIGTERM);
    return program.waitForFinished(limit) && program.exitStatus() == QProcess::NormalExit &&
           program.exitCode() == 0;
}

} // namespace

// Both real programs on the test's desktop, with every service at the stand-ins: OrvoKeyboard launches one
// helper, leaves a running one alone, restarts it when asked, takes a second start as a request to come
// forward, carries out a command the helper left, and stops the helper through its quit path before it
// ends.
class tst_BothPrograms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void launchesOneHelper() {
        HelperEndToEnd programs({.realMainProgram = true, .windowManager = false});
        QVERIFY2(programs.start(), qPrintable(programs.failure()));
        const QList<qint64> helpers = programs.helperProcesses();
        QCOMPARE(helpers.size(), 1);
        QVERIFY(ownsName(mainName()));
        QVERIFY(ownsName(helperName()));
        QProcess& main = programs.mainProgramProcess();
        QVERIFY(endsCleanly(main));
        QVERIFY(programs.helperProcesses().isEmpty());
        QVERIFY(!ownsName(helperName()));
    }

    // A helper that runs when OrvoKeyboard starts is kept; SIGTERM to OrvoKeyboard ends that helper
    // through its own quit path, and only then OrvoKeyboard itself.
    void runningHelperIsKeptAndQuitsFirst() {
        HelperEndToEnd programs({.realMainProgram = true, .helperFirst = true, .windowManager = false});
        QVERIFY2(programs.start(), qPrintable(programs.failure()));
        const qint64 helper = programs.helper().processId();
        QCOMPARE(programs.helperProcesses(), QList<qint64>{helper});
        QVERIFY(launchChecked(programs));
        QCOMPARE(programs.helperProcesses(), QList<qint64>{helper});

        // Held through a pidfd: whether it ended shows at once, whoever reaps it.
        const std::optional<OrvoKeyboard::ProcessHandle> held =
            OrvoKeyboard::ProcessHandle::open(pid_t(helper));
        QVERIFY(held);
        QVERIFY(endsCleanly(programs.mainProgramProcess()));
        QVERIFY(held->hasExited());
        QVERIFY(programs.helper().state() == QProcess::NotRunning ||
                programs.helper().waitForFinished(limit));
        QVERIFY2(
            programs.helper().exitStatus() == QProcess::NormalExit,
            qPrintable(QStringLiteral("the helper ended by signal %1").arg(programs.helper().exitCode())));
        QCOMPARE(programs.helper().exitCode(), 0);
    }

    // A second start asks the first to come forward and ends with status 0, also while the first still
    // waits for the store's first open; the first hears it once it can. Once the window exists, a start
    // brings it back after its close button hid it.
    void secondStartActivatesTheFirst() {
        HelperEndToEnd programs({.realMainProgram = true, .waitForHelper = false});
        // Held here, the store's lock keeps the first start in its first open.
        QFileInfo(LinuxDatabaseUpgradeCoordinator::lockFilePath()).dir().mkpath(QStringLiteral("."));
        std::optional<CommonKit::FileLock> lock =
            CommonKit::FileLock::acquire(LinuxDatabaseUpgradeCoordinator::lockFilePath());
        QVERIFY2(programs.start(), qPrintable(programs.failure()));
        QVERIFY(QTest::qWaitFor([] { return ownsName(mainName()); }, limit));

        std::unique_ptr<QProcess> second = programs.startMainProgram();
        QVERIFY(second->waitForFinished(limit));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(programs.mainProgramErrors().count(QStringLiteral("No main window to show")), 0);
        QVERIFY(!programs.windows().isShown(AppConfig::productName()));

        lock.reset();
        QVERIFY(QTest::qWaitFor([&] { return programs.windows().isShown(AppConfig::productName()); }, limit));
        QVERIFY(programs.windows().close(AppConfig::productName()));
        QVERIFY(
            QTest::qWaitFor([&] { return !programs.windows().isShown(AppConfig::productName()); }, limit));
        QCOMPARE(programs.mainProgramProcess().state(), QProcess::Running);
        std::unique_ptr<QProcess> third = programs.startMainProgram();
        QVERIFY(third->waitForFinished(limit));
        QCOMPARE(third->exitCode(), 0);
        QVERIFY(QTest::qWaitFor([&] { return programs.windows().isShown(AppConfig::productName()); }, limit));
        QVERIFY(programs.bus().waitForPost(mainName(), AppConfig::statsChangedNotification()));
        QCOMPARE(programs.helperProcesses().size(), 1);
    }

    // The helper's audio-restart request, twice while its flag is set: one restart stops the helper that
    // asked, removes the flag and launches a new helper.
    void audioRestartRequest() {
        HelperEndToEnd programs({.realMainProgram = true, .waitForHelper = false, .windowManager = false});
        // An earlier start upgraded the store; the first one stops every helper it finds before it opens
        // the store, the stand-in among them.
        QVERIFY(LinuxDatabaseUpgradeCoordinator::openSharedStore(
            OrvoKeyboard::LinuxDatabaseUpgradeRole::mainApplication));
        QProcess stub;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":detect_leaks=0"));
        stub.setProcessEnvironment(environment);
        stub.start(QStringLiteral(ORVO_STUB_HELPER));
        QVERIFY(stub.waitForReadyRead(limit));
        QCOMPARE(stub.readLine().trimmed(), QByteArray("ready"));
        const qint64 stubProcess = stub.processId();
        QVERIFY2(programs.start(), qPrintable(programs.failure()));
        // The main program found the stand-in running and launched nothing.
        QVERIFY(launchChecked(programs));
        QCOMPARE(programs.helperProcesses(), QList<qint64>{stubProcess});

        AppConfig::sharedDefaults()->set(true, OrvoKeyboard::RecordingAudioHelperRestartRequest::key);
        const QByteArray request =
            "post " + AppConfig::restartMenuBarHelperForAudioNotification().toUtf8() + "\n";
        stub.write(request + request);
        QVERIFY(stub.waitForFinished(limit));
        QVERIFY(QString::fromUtf8(stub.readAllStandardOutput()).contains(QStringLiteral("terminated")));
        QCOMPARE(stub.exitCode(), 0);
        QVERIFY(programs.bus().waitForPost(mainName(), AppConfig::statsChangedNotification()));
        const QList<qint64> helpers = programs.helperProcesses();
        QCOMPARE(helpers.size(), 1);
        QVERIFY(helpers.first() != stubProcess);
        AppConfig::sharedDefaults()->synchronize();
        QVERIFY(!OrvoKeyboard::RecordingAudioHelperRestartRequest::isPending(AppConfig::sharedDefaults()));
        QCOMPARE(programs.mainProgramErrors().count(
                     QStringLiteral("Restarting Helper: pending audio recovery request")),
                 1);
        QCOMPARE(programs.mainProgramErrors().count(QStringLiteral("Restarting Helper: ")), 1);
    }

    // A design preview builds its services in memory: it takes no lock, asks no keyring, owns no bus name
    // and starts no helper; it only asks the desktop for its colour scheme.
    void previewTakesNoLockKeychainOrHelper() {
        TestSupport::PrivateBus bus;
        QVERIFY(bus.isRunning());
        TestSupport::BusMonitor monitor(bus.address());
        QVERIFY(monitor.isRunning());
        const QString home = TestSupport::scratchPath(QStringLiteral("preview-home"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("ORVO_RUNNING_FOR_PREVIEWS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":detect_leaks=0"));
        environment.remove(QStringLiteral("ORVO_UNIT_TEST"));
        QProcess preview;
        preview.setProcessEnvironment(environment);
        preview.start(QStringLiteral(ORVO_MAIN_PROGRAM));
        QVERIFY(preview.waitForStarted(limit));
        const auto asked = [&](const QString& what) {
            const auto calls = monitor.calls();
            return std::any_of(calls.begin(), calls.end(), [&](const auto& call) {
                return call.destination.contains(what) || call.interface.contains(what) ||
                       call.strings.contains(what);
            });
        };
        QVERIFY(
            QTest::qWaitFor([&] { return asked(QStringLiteral("org.freedesktop.portal.Settings")); }, limit));
        QVERIFY(endsCleanly(preview));
        QVERIFY(!asked(QStringLiteral("org.freedesktop.secrets")));
        QVERIFY(!asked(mainName()));
        QVERIFY(!asked(helperName()));
        QDirIterator files(home, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString name = QFileInfo(files.next()).fileName();
            QVERIFY2(name != QLatin1String("schema-upgrade.lock") &&
                         name != QLatin1String("platform-credential.lock"),
                     qPrintable(files.filePath()));
        }
        QVERIFY(HelperEndToEnd::runningHelpers().isEmpty());
    }

    // The helper leaves a command for a main program that does not run yet and starts it: the program
    // carries it out at launch over its window and removes it.
    void commandLeftByTheHelperIsCarriedOut() {
        HelperEndToEnd programs({.realMainProgram = true, .beforeMainProgram = [] {
                                     OrvoKeyboard::MainAppLaunchCommand::save(
                                         {QUuid::createUuid(),
                                          OrvoKeyboard::MainAppLaunchCommand::Command::showSettings,
                                          QStringLiteral("status_menu"), QDateTime::currentDateTimeUtc()},
                                         AppConfig::sharedDefaults());
                                 }});
        QVERIFY2(programs.start(), qPrintable(programs.failure()));
        QVERIFY(QTest::qWaitFor([&] { return programs.windows().isShown(AppConfig::productName()); }, limit));
        QVERIFY(QTest::qWaitFor(
            [] {
                AppConfig::sharedDefaults()->synchronize();
                return !AppConfig::sharedDefaults()->contains(OrvoKeyboard::MainAppLaunchCommand::pendingKey);
            },
            limit));
        QCOMPARE(programs.mainProgramErrors().count(QStringLiteral("No main window to show")), 0);
    }

    // A term the user types into the dictionary page of OrvoKeyboard (keys on the display, Return in the
    // page's field) is saved, announced to the helper OrvoKeyboard launched, and sent as recognition
    // context with the helper's next dictation.
    void aTermAddedOnTheDictionaryPageReachesRecognition() {
        const QString term = QStringLiteral("Quorblex");
        HelperEndToEnd programs(
            {.realMainProgram = true, .beforeMainProgram = [] {
                 // Past the onboarding, and the window asked for on its dictionary page. The helper shows
                 // its onboarding hint once more, as at its first start.
                 AppConfig::standardDefaults()->set(true,
                                                    OrvoKeyboard::ContentViewModel::onboardingCompletedKey);
                 CommonSettings::UserDefaults::suite(*OrvoKeyboard::ProgramBundleInfo::builtIn(
                                                          OrvoKeyboard::ProgramBundleInfo::Program::helper)
                                                          .identifier)
                     ->removeObject(TessimarCore::HintManager::onboardingReadyCompletedKey);
                 OrvoKeyboard::MainAppLaunchCommand::save(
                     {QUuid::createUuid(), OrvoKeyboard::MainAppLaunchCommand::Command::showDictionary,
                      QStringLiteral("status_menu"), QDateTime::currentDateTimeUtc()},
                     AppConfig::sharedDefaults());
             }});
        QVERIFY2(programs.start(), qPrintable(programs.failure()));
        // The trigger keys are watched once the start-up recovery that follows the hint is done; the hint
        // going on Escape shows that they are (or it went by itself, 8 s after it came).
        const QString overlay = HelperEndToEnd::overlayTitle;
        QVERIFY(QTest::qWaitFor([&] { return !programs.windows().entries(overlay).isEmpty(); }, limit));
        QTRY_VERIFY_WITH_TIMEOUT((programs.user().tap(XK_Escape), !programs.windows().isShown(overlay)),
                                 limit);
        const QString window = AppConfig::productName();
        QVERIFY(QTest::qWaitFor([&] { return programs.windows().isShown(window); }, limit));
        // The page's field takes the focus when it is shown in the active window.
        QVERIFY(programs.windows().activate(window));
        const qint64 mainProcess = programs.mainProgramProcess().processId();
        QVERIFY(QTest::qWaitFor(
            [&] { return TestSupport::AccessibleApplication(mainProcess).focusIsEditableText(); }, limit));
        const int announcedBefore =
            int(programs.bus().posts(helperName()).count(AppConfig::dictionaryUpdatedNotification()));
        QVERIFY(programs.user().type(term));
        programs.user().tap(XK_Return);
        QVERIFY(programs.bus().waitForPost(helperName(), AppConfig::dictionaryUpdatedNotification(),
                                           announcedBefore + 1));
        const auto calls = programs.bus().calls();
        QVERIFY(std::any_of(calls.begin(), calls.end(), [](const auto& call) {
            return call.destination == helperName() && call.member == QLatin1String("Post") &&
                   call.strings.value(0) == AppConfig::dictionaryUpdatedNotification() &&
                   call.strings.contains(QStringLiteral("manual_ui"));
        }));
        QCOMPARE(storedTerms(), QStringList{term});

        const QString refined = QStringLiteral("Quorblex from the dictionary page.");
        programs.scriptDictation(QStringLiteral("quorblex from the dictionary page"), refined);
        QVERIFY(programs.fields().set("single", QString()));
        QVERIFY(programs.windows().activate(QStringLiteral("Fields")));
        QVERIFY(programs.fields().send("focus single"));
        const int connectionsBefore = programs.speech().connectionCount();
        programs.windows().clear();
        programs.user().press(XK_Control_R);
        QVERIFY(QTest::qWaitFor([&] { return programs.windows().isShown(overlay); }, limit));
        QVERIFY(programs.playSpeech()->waitForFinished(limit));
        programs.user().release(XK_Control_R);
        QTRY_COMPARE_WITH_TIMEOUT(programs.fields().text("single"), refined, limit);
        bool carried = false;
        for (int index = connectionsBefore; index < programs.speech().connectionCount(); ++index)
            for (const auto& frame : programs.speech().connection(index).frames)
                carried = carried || (!frame.binary && frame.payload.contains(term.toUtf8()));
        QVERIFY(carried);
    }
};

ORVO_TEST_MAIN(tst_BothPrograms)
#include "tst_BothPrograms.moc"
