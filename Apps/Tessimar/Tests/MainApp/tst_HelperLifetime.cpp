#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <MainApp/Views/Root/ContentViewModel.h>
#include <X11/keysym.h>
#include <csignal>

using OrvoKeyboard::AppConfig;
using TestSupport::HelperEndToEnd;

namespace {

constexpr int limit = 60'000;

enum class Origin { launchedByTheMainProgram, startedBeforeIt };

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

// Both real programs on the test's desktop, the main window on its dashboard: what the main program does
// when the helper ends without being asked to, as the user sees it in the sidebar's helper row.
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

private Q_SLOTS:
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
};

ORVO_TEST_MAIN(tst_HelperLifetime)
#include "tst_HelperLifetime.moc"
