#include "ManualTimeouts.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <MainApp/Services/HelperPresence.h>
#include <MainApp/Services/HelperProcessWatch.h>
#include <MainApp/Views/Sidebar/HelperStatusViewModel.h>
#include <csignal>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::HelperPresence;
using OrvoKeyboard::HelperProcessWatch;
using OrvoKeyboard::HelperStatusViewModel;
using OrvoKeyboard::LocalNotificationCenter;
using OrvoKeyboard::RunningHelperProcesses;
using OrvoKeyboard::AppRuntime::Mode;

// The sidebar's helper row over stub helpers (programs started from the helper's executable path): it
// looks once when shown and every 2 s while shown, its button posts the local "launchHelper" and looks
// again 1 s later. Waits pass only when the test fires them.
class tst_HelperStatusViewModel : public QObject {
    Q_OBJECT

    QString helperPath;
    QString prefixedPath;
    std::vector<std::unique_ptr<QProcess>> started;
    ManualTimeouts timeouts;
    LocalNotificationCenter center;
    int checks = 0;
    int launchRequests = 0;

    bool startProgram(const QString& path) {
        auto process = std::make_unique<QProcess>();
        process->start(path, {QStringLiteral("600")});
        if (!process->waitForStarted())
            return false;
        const pid_t pid = pid_t(process->processId());
        started.push_back(std::move(process));
        return QTest::qWaitFor([&] { return RunningHelperProcesses::executableOf(pid) == path; }, 5000);
    }

    RunningHelperProcesses helpers() const {
        return RunningHelperProcesses(
            {helperPath,
             QStringLiteral("org.orvokeyboard.tests.nobody%1").arg(QCoreApplication::applicationPid())});
    }

    std::unique_ptr<HelperStatusViewModel> makeRow(Mode mode = Mode::live,
                                                   HelperPresence* presence = nullptr) {
        HelperStatusViewModel::Collaborators collaborators;
        collaborators.mode = mode;
        collaborators.presence = presence;
        collaborators.helperRuns = [this] {
            ++checks;
            return !helpers().list().empty();
        };
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return timeouts.sleep(duration, token);
        };
        collaborators.localCenter = &center;
        return std::make_unique<HelperStatusViewModel>(std::move(collaborators));
    }

    // Lets queued turns run, so a task launched by them waits by then.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("helpers"));
        helperPath = folder + QStringLiteral("/OrvoKeyboardHelper");
        prefixedPath = folder + QStringLiteral("/OrvoKeyboardHelperTool");
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), helperPath));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), prefixedPath));
        center.observe(AppConfig::launchHelperNotification(), this, [this](const auto&) {
            ++launchRequests;
            startProgram(helperPath);
        });
    }

    void init() {
        checks = 0;
        launchRequests = 0;
    }

    void cleanup() {
        for (auto& process : started) {
            process->kill();
            process->waitForFinished();
        }
        started.clear();
    }

    void aRunningHelperHidesTheRowAtOnceWithoutPolling() {
        QVERIFY(startProgram(helperPath));
        auto row = makeRow();
        QVERIFY(!row->isRowShown());
        row->setOnScreen(true);
        QVERIFY(row->isRunning());
        QVERIFY(!row->isRowShown());
        QCOMPARE(checks, 1);
        settle();
        QVERIFY(!row->isPolling());
        QVERIFY(timeouts.pending().isEmpty());
    }

    // Every 2 s while shown; a helper started by any means hides the row at the next look, which ends
    // the poll.
    void aStoppedHelperIsLookedForEvery2Seconds() {
        auto row = makeRow();
        row->setOnScreen(true);
        QVERIFY(row->isRowShown());
        QCOMPARE(checks, 1);
        settle();
        QVERIFY(row->isPolling());
        QCOMPARE(timeouts.pending(), QList<std::chrono::milliseconds>{2000ms});
        QVERIFY(timeouts.fire(2000ms));
        settle();
        QCOMPARE(checks, 2);
        QVERIFY(row->isRowShown());
        QVERIFY(startProgram(helperPath));
        QVERIFY(timeouts.fire(2000ms));
        settle();
        QCOMPARE(checks, 3);
        QVERIFY(row->isRunning());
        QVERIFY(!row->isRowShown());
        QVERIFY(!row->isPolling());
        QVERIFY(timeouts.pending().isEmpty());
    }

    void leavingTheScreenStopsThePoll() {
        auto row = makeRow();
        row->setOnScreen(true);
        settle();
        QVERIFY(row->isPolling());
        row->setOnScreen(false);
        QVERIFY(!row->isPolling());
        settle();
        QVERIFY(timeouts.pending().isEmpty());
        QCOMPARE(checks, 1);
        // Shown again, it looks again at once.
        row->setOnScreen(true);
        QCOMPARE(checks, 2);
    }

    void theButtonStartsTheHelperAndLooksAgainASecondLater() {
        auto row = makeRow();
        row->setOnScreen(true);
        settle();
        row->launchHelper();
        QCOMPARE(launchRequests, 1);
        settle();
        QVERIFY(row->isRowShown());
        QVERIFY(timeouts.pending().contains(1000ms));
        QVERIFY(timeouts.fire(1000ms));
        settle();
        QVERIFY(row->isRunning());
        QVERIFY(!row->isRowShown());
        QVERIFY(!row->isPolling());
    }

    // Once a look found the helper, the row would look no more; the launcher's presence, which holds the
    // helper through a pidfd, brings it back the moment the helper ends, however it ends, shown or not.
    void aHelperThatEndsBringsTheRowBackAtOnce_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("onScreen");
        QTest::addRow("SIGKILL while shown") << SIGKILL << true;
        QTest::addRow("SIGTERM while shown") << SIGTERM << true;
        QTest::addRow("SIGKILL while the sidebar is away") << SIGKILL << false;
    }
    void aHelperThatEndsBringsTheRowBackAtOnce() {
        QFETCH(int, signalNumber);
        QFETCH(bool, onScreen);
        QVERIFY(startProgram(helperPath));
        HelperProcessWatch watch(helpers());
        watch.start();
        QVERIFY(watch.holdsRunningHelper());
        HelperPresence presence([&] { return watch.holdsRunningHelper() || !helpers().list().empty(); });
        connect(&watch, &HelperProcessWatch::ended, &presence, &HelperPresence::notifyChanged);
        auto row = makeRow(Mode::live, &presence);
        row->setOnScreen(true);
        QVERIFY(row->isRunning());
        QVERIFY(!row->isPolling());
        row->setOnScreen(onScreen);

        // The test fires none of the row's waits: the end itself is seen.
        ::kill(pid_t(started.back()->processId()), signalNumber);
        QTRY_VERIFY(!row->isRunning());
        QCOMPARE(row->isRowShown(), onScreen);
        row->setOnScreen(true);
        QVERIFY(row->isRowShown());

        QVERIFY(startProgram(helperPath));
        watch.watch(helpers().list().front());
        presence.notifyChanged();
        QVERIFY(row->isRunning());
        QVERIFY(!row->isRowShown());
    }

    void aProgramWhoseNameOnlyBeginsLikeTheHelpersDoesNotCount() {
        QVERIFY(startProgram(prefixedPath));
        auto row = makeRow();
        row->setOnScreen(true);
        QVERIFY(!row->isRunning());
        QVERIFY(row->isRowShown());
    }

    void aPreviewNeitherLooksNorLaunches() {
        auto row = makeRow(Mode::preview);
        row->setOnScreen(true);
        row->launchHelper();
        settle();
        QCOMPARE(checks, 0);
        QCOMPARE(launchRequests, 0);
        QVERIFY(row->isRowShown());
        QVERIFY(timeouts.pending().isEmpty());
    }
};

ORVO_TEST_MAIN(tst_HelperStatusViewModel)
#include "tst_HelperStatusViewModel.moc"
