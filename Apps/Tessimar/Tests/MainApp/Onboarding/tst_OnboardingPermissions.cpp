#include "../ManualTimeouts.h"
#include "../ProgramChannelPair.h"
#include "../VirtualClock.h"

#include <AnalyticsKit/Analytics.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QProcess>
#include <QTest>

#include <MainApp/Views/Onboarding/OnboardingPermissions.h>
#include <MainApp/Views/Onboarding/OnboardingState.h>
#include <MainApp/Views/Onboarding/OnboardingViewModel.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::OnboardingPermissions;
using OrvoKeyboard::OnboardingState;
using OrvoKeyboard::OnboardingViewModel;
using OrvoKeyboard::SettingsPane;

namespace {

// What a stand-in helper heard from the onboarding.
struct HeardRequest {
    QString name;
};

} // namespace

// The onboarding's permission state against a helper stand-in on the session bus, with the time of its
// retries held in the test's hand; then the microphone on a sound server of the test's own.
class tst_OnboardingPermissions : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramChannelPair> channels;
    VirtualClock clock;
    ManualTimeouts retries;
    QList<HeardRequest> heard;
    QList<SettingsPane> opened;
    int launches = 0;
    bool helperRuns = true;
    bool microphone = true;
    OrvoKeyboard::LocalNotificationCenter localCenter;

    // With `manualRetries` the retries' waits end only when the test fires them; otherwise on the clock.
    OnboardingPermissions::Collaborators collaborators(bool manualRetries = false) {
        OnboardingPermissions::Collaborators made;
        made.channel = &channels->mainProgram;
        made.localCenter = &localCenter;
        made.microphoneAvailable = [this]() -> QCoro::Task<bool> { co_return microphone; };
        made.openSettings = [this](SettingsPane pane) {
            opened.append(pane);
            return true;
        };
        made.helperRuns = [this] { return helperRuns; };
        made.sleep = [this, manualRetries](std::chrono::milliseconds duration,
                                           CommonKit::CancellationToken token) {
            return manualRetries ? retries.sleep(duration, token) : clock.sleep(duration, token);
        };
        return made;
    }

    QStringList heardNames() const {
        QStringList names;
        for (const HeardRequest& request : heard)
            names.append(request.name);
        return names;
    }
    qsizetype heardCount(const QString& name) const { return heardNames().count(name); }

    // Every request the onboarding posted so far has reached the helper: one sent after them has.
    bool settle() {
        const qsizetype before = heard.size();
        channels->mainProgram.post(QStringLiteral("settle"));
        const bool arrived = QTest::qWaitFor([&] { return heardNames().mid(before).contains("settle"); });
        heard.removeIf([](const HeardRequest& request) { return request.name == QLatin1String("settle"); });
        return arrived;
    }

    void answer(const QString& status) {
        channels->helper.post(AppConfig::permissionStatusNotification(), status);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        channels = std::make_unique<ProgramChannelPair>(QStringLiteral("onboardingpermissions"));
        QVERIFY(channels->isRegistered());
        connect(&channels->helper, &OrvoKeyboard::InterProcessChannel::received, this,
                [this](const QString& name, const std::optional<QString>&, const QVariantMap&) {
                    heard.append({name});
                });
        localCenter.observe(AppConfig::launchHelperNotification(), this, [this](const auto&) { ++launches; });
    }

    void init() {
        clock = VirtualClock();
        retries = ManualTimeouts();
        heard.clear();
        opened.clear();
        launches = 0;
        helperRuns = true;
        microphone = true;
    }

    // One request sends at most 16 requests, each 0.5 s after the one before, while no accessibility
    // status comes.
    void anUnansweredRequestIsRepeatedSixteenTimes() {
        OnboardingPermissions permissions(collaborators(true));
        permissions.setupPermissionListener();
        permissions.requestAccessibilityPermission();
        const QString request = AppConfig::requestAccessibilityPermissionNotification();
        for (int sent = 1; sent < 16; ++sent) {
            QVERIFY(QTest::qWaitFor([&] { return heardCount(request) == sent; }));
            QCOMPARE(retries.pending(), QList<std::chrono::milliseconds>{500ms});
            QVERIFY(retries.fire(500ms));
        }
        QVERIFY(QTest::qWaitFor([&] { return heardCount(request) == 16; }));
        QVERIFY(settle());
        QCOMPARE(heardCount(request), 16);
        QVERIFY(retries.pending().isEmpty());
        QCOMPARE(retries.requested(), QList<std::chrono::milliseconds>(15, 500ms));
        QVERIFY(permissions.helperLaunched());
        QCOMPARE(launches, 0);
    }

    // Any accessibility status ends the chain, whether it answers the request or a poll.
    void anyAccessibilityStatusEndsTheChain_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("granted");
        QTest::addRow("granted") << "accessibility:granted" << true;
        QTest::addRow("denied, as a poll's answer") << "accessibility:denied" << false;
    }
    void anyAccessibilityStatusEndsTheChain() {
        QFETCH(QString, status);
        OnboardingPermissions permissions(collaborators(true));
        permissions.setupPermissionListener();
        permissions.requestAccessibilityPermission();
        const QString request = AppConfig::requestAccessibilityPermissionNotification();
        for (int sent = 1; sent < 3; ++sent) {
            QVERIFY(
                QTest::qWaitFor([&] { return heardCount(request) == sent && !retries.pending().isEmpty(); }));
            QVERIFY(retries.fire(500ms));
        }
        QVERIFY(QTest::qWaitFor([&] { return heardCount(request) == 3 && !retries.pending().isEmpty(); }));
        answer(status);
        QVERIFY(QTest::qWaitFor([&] { return permissions.accessibilityRequestAcknowledged(); }));
        QTEST(permissions.accessibilityGranted(), "granted");
        QVERIFY(retries.fire(500ms));
        QVERIFY(settle());
        QCOMPARE(heardCount(request), 3);
        QVERIFY(retries.pending().isEmpty());
    }

    // A second request replaces the first chain: its pending retry finds the newer generation and stops.
    void aSecondRequestSupersedesTheFirst() {
        OnboardingPermissions permissions(collaborators(true));
        permissions.requestAccessibilityPermission();
        permissions.requestAccessibilityPermission();
        QCOMPARE(permissions.accessibilityRetryGeneration(), 2);
        const QString request = AppConfig::requestAccessibilityPermissionNotification();
        QVERIFY(QTest::qWaitFor([&] { return retries.pending().size() == 2; }));
        QVERIFY(retries.fire(500ms));
        QVERIFY(settle());
        QCOMPARE(heardCount(request), 2);
        QVERIFY(retries.fire(500ms));
        QVERIFY(QTest::qWaitFor([&] { return heardCount(request) == 3 && retries.pending().size() == 1; }));
    }

    // With no helper running, a request first asks this program to launch one.
    void aRequestWithoutAHelperLaunchesOne() {
        helperRuns = false;
        OnboardingPermissions permissions(collaborators());
        clock.holdAt(0ms);
        permissions.requestAccessibilityPermission();
        QCOMPARE(launches, 1);
        QVERIFY(permissions.helperLaunched());
        permissions.launchHelperIfNeeded();
        QCOMPARE(launches, 1);
    }

    // Status objects: the kind, a colon and the state; anything else is ignored.
    void statuses_data() {
        QTest::addColumn<QStringList>("objects");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("acknowledged");
        QTest::addRow("a granted accessibility")
            << QStringList{"accessibility:granted"} << false << true << true;
        QTest::addRow("granted, then denied")
            << QStringList{"accessibility:granted", "accessibility:denied"} << false << false << true;
        QTest::addRow("a granted microphone") << QStringList{"microphone:granted"} << true << false << false;
        QTest::addRow("a denied microphone leaves it granted")
            << QStringList{"microphone:granted", "microphone:denied"} << true << false << false;
        QTest::addRow("three pieces") << QStringList{"accessibility:granted:more"} << false << false << false;
        QTest::addRow("no colon") << QStringList{"accessibility"} << false << false << false;
        QTest::addRow("a number") << QStringList{"42"} << false << false << false;
        QTest::addRow("another kind") << QStringList{"camera:granted"} << false << false << false;
        QTest::addRow("empty pieces dropped")
            << QStringList{":accessibility::granted"} << false << true << true;
        QTest::addRow("a state other than granted")
            << QStringList{"accessibility:yes"} << false << false << true;
    }
    void statuses() {
        QFETCH(QStringList, objects);
        OnboardingPermissions permissions(collaborators());
        permissions.setupPermissionListener();
        for (const QString& object : objects)
            answer(object);
        answer(QStringLiteral("end:granted"));
        QVERIFY(settle());
        // The helper's messages arrive in order; one after them has been handled once this one is.
        QSignalSpy spy(&channels->mainProgram, &OrvoKeyboard::InterProcessChannel::received);
        answer(QStringLiteral("end:granted"));
        QVERIFY(spy.wait());
        QTEST(permissions.microphoneGranted(), "microphone");
        QTEST(permissions.accessibilityGranted(), "accessibility");
        QTEST(permissions.accessibilityRequestAcknowledged(), "acknowledged");
        permissions.handlePermissionStatus(std::nullopt);
        QTEST(permissions.accessibilityGranted(), "accessibility");
    }

    // The view's poll asks the helper only on the permissions and middle-mouse steps.
    void pollsOnlyWhereThePermissionsShow_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("queries");
        QTest::addRow("welcome") << 0 << 0;
        QTest::addRow("permissions") << 1 << 1;
        QTest::addRow("microphone test") << 2 << 0;
        QTest::addRow("middle mouse") << 5 << 1;
        QTest::addRow("ready") << 14 << 0;
    }
    void pollsOnlyWhereThePermissionsShow() {
        QFETCH(int, index);
        OnboardingState state;
        AnalyticsKit::Analytics analytics;
        OnboardingViewModel::Collaborators view;
        view.analytics = &analytics;
        view.setPracticePresented = [](bool) {};
        view.permissions = collaborators();
        view.steps.mode = OrvoKeyboard::AppRuntime::Mode::preview;
        view.steps.suiteName = QStringLiteral("permissions-poll");
        view.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return clock.sleep(duration, token);
        };
        clock.holdAt(0ms);
        OnboardingViewModel router(
            state, [] {}, std::move(view));
        router.appeared();
        state.setCurrentStep(index);
        QVERIFY(QTest::qWaitFor([&] { return clock.isHeld(); }));
        clock.holdAt(1000ms);
        QVERIFY(QTest::qWaitFor([&] { return clock.isHeld(); }));
        QVERIFY(settle());
        QTEST(int(heardCount(AppConfig::queryPermissionStatusNotification())), "queries");
        QVERIFY(router.permissions()->microphoneGranted() == (index == 1 || index == 5));
        router.disappeared();
    }

    // On a sound server of the test's own: the microphone counts as granted while a source to record
    // from is loaded; without one, Allow opens the sound settings and waits for the user's return.
    void theMicrophoneOnARealServer() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        PulseTestSources::PrivateServer server;
        QVERIFY(server.isRunning());
        TessimarCore::AudioRecorder::Dependencies dependencies;
        dependencies.connection = std::make_shared<TessimarCore::PulseAudioConnection>(server.address());
        auto recorder = std::make_shared<TessimarCore::AudioRecorder>(
            TessimarCore::AudioRecorder::Format::wav, dependencies);
        OnboardingState state;
        AnalyticsKit::Analytics analytics;
        OnboardingViewModel::Collaborators view;
        view.analytics = &analytics;
        view.setPracticePresented = [](bool) {};
        view.permissions = collaborators();
        view.permissions.microphoneAvailable = [recorder] { return recorder->requestPermission(); };
        view.steps.mode = OrvoKeyboard::AppRuntime::Mode::preview;
        view.steps.suiteName = QStringLiteral("permissions-pulse");
        view.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return clock.sleep(duration, token);
        };
        clock.holdAt(0ms);
        auto router = std::make_unique<OnboardingViewModel>(
            state, [] {}, view);
        router->appeared();
        state.setCurrentStep(1);
        clock.holdAt(1000ms);
        QVERIFY(QTest::qWaitFor([&] { return router->permissions()->microphoneGranted(); }));
        router.reset();

        // The server's microphone goes: the status reads denied.
        QCOMPARE(QProcess::execute(QStringLiteral("pactl"),
                                   {QStringLiteral("--server=") + server.address(),
                                    QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}),
                 0);
        router = std::make_unique<OnboardingViewModel>(
            state, [] {}, view);
        router->appeared();
        state.setCurrentStep(1);
        OnboardingPermissions& permissions = *router->permissions();
        permissions.requestMicrophonePermission();
        QVERIFY(QTest::qWaitFor([&] { return permissions.waitingForSystemSettings(); }));
        QCOMPARE(opened, QList<SettingsPane>{SettingsPane::microphone});
        QVERIFY(!permissions.microphoneGranted());
        const auto log = TestSupport::CapturingLog::install();
        router->applicationDidBecomeActive();
        QVERIFY(
            QTest::qWaitFor([&] { return log->contains("Microphone permission still not authorized: 2"); }));
        TestSupport::CapturingLog::uninstall();
        QVERIFY(!permissions.microphoneGranted());
        QVERIFY(permissions.waitingForSystemSettings());

        // The user connects one in the settings and comes back.
        PulseTestSources::TestMicrophone connected(QStringLiteral("onboardingmic"), server.address());
        QVERIFY(connected.isLoaded());
        router->applicationDidBecomeActive();
        QVERIFY(QTest::qWaitFor([&] { return permissions.microphoneGranted(); }));
        QVERIFY(!permissions.waitingForSystemSettings());
        router->disappeared();
    }
};

ORVO_TEST_MAIN(tst_OnboardingPermissions)
#include "tst_OnboardingPermissions.moc"
