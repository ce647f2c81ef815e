#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/AccessibleApplication.h>
#include <TestSupport/HelperEndToEnd.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

using OrvoKeyboard::AppConfig;
using TestSupport::HelperEndToEnd;

namespace {

constexpr int limit = 60'000;

QString localized(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

QByteArray commandLineOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The real OrvoKeyboard, signed in and past its onboarding, restarted for a new interface language as a
// user does it: the settings page opened from the sidebar, Japanese picked in the language menu and
// "Restart Now" pressed, each found through the program's accessibility tree and clicked on the test's
// display. The program ends through its quit path, its helper ends, and a new program started with
// "--relaunch" owns the main program's bus name and keeps it.
class tst_LanguageRestartProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
    }

    // The desktop ends the program while the language menu is open: it ends whole, as without a menu. The
    // menu's entries turned invisible from inside their own destruction while the helper listened on the
    // accessibility bus, and the program crashed at its end.
    void endingWithTheLanguageMenuOpen() {
        HelperEndToEnd programs({.realMainProgram = true, .windowManager = false, .beforeMainProgram = [] {
                                     CommonSettings::UserDefaults::suite(AppConfig::fallbackBundleId())
                                         ->set(true, QStringLiteral("OrvoKeyboardHasCompletedOnboarding"));
                                 }});
        QVERIFY2(programs.start(), qPrintable(programs.failure()));
        QProcess& running = programs.mainProgramProcess();
        const qint64 pid = running.processId();
        QVERIFY(programs.click(pid, localized("sidebar.settings"), QStringLiteral("label")));
        QVERIFY(programs.click(pid, localized("settings.language.title"), QStringLiteral("combo box")));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return TestSupport::AccessibleApplication(pid)
                    .middleOf(localized("settings.language.japanese"))
                    .has_value();
            },
            limit));

        QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
        QVERIFY(running.waitForFinished(limit));
        QCOMPARE(running.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.exitCode(), 0);
    }

    void restartNowEndsTheProgramAndANewOneTakesOver() {
        HelperEndToEnd programs({.realMainProgram = true, .windowManager = false, .beforeMainProgram = [] {
                                     // The program's own settings: its onboarding was completed.
                                     CommonSettings::UserDefaults::suite(AppConfig::fallbackBundleId())
                                         ->set(true, QStringLiteral("OrvoKeyboardHasCompletedOnboarding"));
                                 }});
        QVERIFY2(programs.start(), qPrintable(programs.failure()));
        QProcess& running = programs.mainProgramProcess();
        const qint64 first = running.processId();
        const QList<qint64> helpers = programs.helperProcesses();
        QCOMPARE(helpers.size(), 1);
        const std::optional<OrvoKeyboard::ProcessHandle> helper =
            OrvoKeyboard::ProcessHandle::open(pid_t(helpers.first()));
        QVERIFY(helper);

        QVERIFY(programs.click(first, localized("sidebar.settings"), QStringLiteral("label")));
        QVERIFY(programs.click(first, localized("settings.language.title"), QStringLiteral("combo box")));
        QVERIFY(programs.click(first, localized("settings.language.japanese")));
        QVERIFY(
            programs.click(first, localized("settings.language.restart.now"), QStringLiteral("push button")));

        // The running program ends through its quit path, and its helper with it.
        QVERIFY(running.waitForFinished(limit));
        QCOMPARE(running.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.exitCode(), 0);
        QVERIFY(helper->waitForExit(std::chrono::milliseconds(limit)));

        // The new one waited for the name and keeps it.
        const std::optional<qint64> second = HelperEndToEnd::mainProgramAfter(first);
        QVERIFY(second);
        QVERIFY(commandLineOf(pid_t(*second)).contains(QByteArrayLiteral("--relaunch")));
        AppConfig::sharedDefaults()->synchronize();
        QCOMPARE(AppConfig::sharedDefaults()->string(AppConfig::selectedLanguageKey),
                 std::optional<QString>(QStringLiteral("ja")));

        // It launches a helper of its own; then it ends as the desktop ends it.
        QVERIFY(QTest::qWaitFor([&] { return programs.helperProcesses().size() == 1; }, limit));
        const std::optional<OrvoKeyboard::ProcessHandle> relaunched =
            OrvoKeyboard::ProcessHandle::open(pid_t(*second));
        QVERIFY(relaunched && relaunched->signal(SIGTERM));
        QVERIFY(relaunched->waitForExit(std::chrono::milliseconds(limit)));
        QVERIFY(QTest::qWaitFor([&] { return programs.helperProcesses().isEmpty(); }, limit));
    }
};

ORVO_TEST_MAIN(tst_LanguageRestartProgram)
#include "tst_LanguageRestartProgram.moc"
