#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QTest>

#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Services/PermissionService.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::SettingsPane;

namespace {

// A desktop whose answers the test sets, with a clock the test moves; it records what was asked of it.
struct ScriptedDesktop {
    explicit ScriptedDesktop(bool microphone = true, bool trusted = true, bool requestGrants = false)
        : microphone(microphone)
        , trusted(trusted)
        , requestGrants(requestGrants) {}

    bool microphone;
    bool trusted;
    // Whether turning the flag on makes the helper trusted.
    bool requestGrants;
    int accessibilityRequests = 0;
    QList<SettingsPane> opened;
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};

    PermissionService::Platform platform() {
        return {[this]() -> QCoro::Task<bool> { return answer(microphone); },
                [this]() -> QCoro::Task<bool> { return answer(trusted); },
                [this]() -> QCoro::Task<> { return request(); },
                [this](SettingsPane pane) {
                    opened.append(pane);
                    return true;
                },
                [this] { return now; }};
    }
    static QCoro::Task<bool> answer(bool value) { co_return value; }
    QCoro::Task<> request() {
        ++accessibilityRequests;
        trusted = trusted || requestGrants;
        co_return;
    }
};

struct Posted {
    QStringList statuses;
    PermissionService::StatusPoster poster() {
        return [this](const QString& name, const QString& object) {
            QCOMPARE(name, AppConfig::permissionStatusNotification());
            statuses.append(object);
        };
    }
};

QDBusConnection privateConnection(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

} // namespace

class tst_PermissionService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    void query_data() {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QStringList>("statuses");
        QTest::newRow("both granted")
            << true << true << QStringList{"microphone:granted", "accessibility:granted"};
        QTest::newRow("no source") << false << true
                                   << QStringList{"microphone:denied", "accessibility:granted"};
        QTest::newRow("not trusted") << true << false
                                     << QStringList{"microphone:granted", "accessibility:denied"};
    }
    void query() {
        QFETCH(bool, microphone);
        QFETCH(bool, trusted);
        ScriptedDesktop desktop{microphone, trusted};
        Posted posted;
        PermissionService service(posted.poster(), desktop.platform());
        TestSupport::await(service.handlePermissionStatusQuery());
        QTEST(posted.statuses, "statuses");
        QVERIFY(desktop.opened.isEmpty());
        QCOMPARE(desktop.accessibilityRequests, 0);
    }

    // Without a source every request opens the sound settings and is denied; with one nothing opens.
    void microphoneRequest_data() {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("opened");
        QTest::addColumn<QString>("logged");
        QTest::newRow("source present") << true << QStringList{"microphone:granted", "microphone:granted"}
                                        << 0 << "Microphone permission request - status: 3 (authorized)";
        QTest::newRow("no source") << false << QStringList{"microphone:denied", "microphone:denied"} << 2
                                   << "Microphone permission request - status: 2 (denied)";
    }
    void microphoneRequest() {
        QFETCH(bool, microphone);
        QFETCH(int, opened);
        QFETCH(QString, logged);
        const auto log = TestSupport::CapturingLog::install();
        ScriptedDesktop desktop{microphone};
        Posted posted;
        PermissionService service(posted.poster(), desktop.platform());
        TestSupport::await(service.handleMicrophonePermissionRequest());
        TestSupport::await(service.handleMicrophonePermissionRequest());
        QTEST(posted.statuses, "statuses");
        QCOMPARE(desktop.opened, QList<SettingsPane>(opened, SettingsPane::microphone));
        QCOMPARE(log->count(logged), 2);
    }

    void accessibilityRequestWhileTrustedOpensNothing() {
        ScriptedDesktop desktop;
        Posted posted;
        PermissionService service(posted.poster(), desktop.platform());
        TestSupport::await(service.handleAccessibilityPermissionRequest());
        QCOMPARE(posted.statuses, QStringList{"accessibility:granted"});
        QCOMPARE(desktop.accessibilityRequests, 0);
        QVERIFY(desktop.opened.isEmpty());
    }

    // Turning the flag on grants at once when the display allows key monitoring.
    void requestThatTurnsAccessibilityOn() {
        ScriptedDesktop desktop{true, false, true};
        Posted posted;
        PermissionService service(posted.poster(), desktop.platform());
        TestSupport::await(service.handleAccessibilityPermissionRequest());
        QCOMPARE(posted.statuses, QStringList{"accessibility:granted"});
        QCOMPARE(desktop.accessibilityRequests, 1);
        QVERIFY(desktop.opened.isEmpty());
    }

    // Requests while still not trusted: each asks again and is denied; the settings open at most once in
    // 3 s, and again from exactly 3 s on.
    void accessibilitySettingsThrottle_data() {
        QTest::addColumn<QList<int>>("secondsBetween");
        QTest::addColumn<int>("opened");
        QTest::newRow("1 s apart") << QList<int>{1} << 1;
        QTest::newRow("2 s in two steps") << QList<int>{1, 1} << 1;
        QTest::newRow("exactly 3 s") << QList<int>{3} << 2;
        QTest::newRow("1 s, then 3 s after the opening") << QList<int>{1, 2} << 2;
        QTest::newRow("4 s apart, twice") << QList<int>{4, 4} << 3;
    }
    void accessibilitySettingsThrottle() {
        QFETCH(QList<int>, secondsBetween);
        ScriptedDesktop desktop{true, false, false};
        Posted posted;
        PermissionService service(posted.poster(), desktop.platform());
        TestSupport::await(service.handleAccessibilityPermissionRequest());
        for (const int seconds : secondsBetween) {
            desktop.now += std::chrono::seconds(seconds);
            TestSupport::await(service.handleAccessibilityPermissionRequest());
        }
        QCOMPARE(posted.statuses,
                 QStringList(secondsBetween.size() + 1, QStringLiteral("accessibility:denied")));
        QCOMPARE(desktop.accessibilityRequests, secondsBetween.size() + 1);
        QFETCH(int, opened);
        QCOMPARE(desktop.opened, QList<SettingsPane>(opened, SettingsPane::accessibility));
    }

    // Over the bus: the main program's accessibility requests while not trusted are each denied, and the
    // settings open once in 3 s.
    void accessibilityRequestsOverTheBusAreThrottled() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        CommonKit::BundleInfo::setMain({QStringLiteral("org.orvokeyboard.tests.permissionthrottle%1")
                                            .arg(QCoreApplication::applicationPid()),
                                        QStringLiteral("1.0.0"),
                                        QStringLiteral("1"),
                                        {}});
        InterProcessChannel helper(InterProcessChannel::Role::helperApplication,
                                   privateConnection(QStringLiteral("throttle-helper")));
        InterProcessChannel main(InterProcessChannel::Role::mainApplication,
                                 privateConnection(QStringLiteral("throttle-main")));
        QVERIFY(helper.isRegistered() && main.isRegistered());
        ScriptedDesktop desktop{true, false, false};
        PermissionService service(
            [&helper](const QString& name, const QString& object) { helper.post(name, object); },
            desktop.platform());
        service.setupNotificationListeners(helper);
        QStringList statuses;
        connect(&main, &InterProcessChannel::received, this,
                [&](const QString& name, const std::optional<QString>& object) {
                    if (name == AppConfig::permissionStatusNotification())
                        statuses.append(object.value_or(QString()));
                });
        for (const int secondsLater : {0, 1, 2, 1}) {
            desktop.now += std::chrono::seconds(secondsLater);
            const qsizetype before = statuses.size();
            QVERIFY(main.post(AppConfig::requestAccessibilityPermissionNotification()));
            QVERIFY(QTest::qWaitFor([&] { return statuses.size() == before + 1; }, 20000));
        }
        QCOMPARE(statuses, QStringList(4, QStringLiteral("accessibility:denied")));
        // Opened at 0 s and again at 3 s; not at 1 s nor at 4 s.
        QCOMPARE(desktop.opened, QList<SettingsPane>(2, SettingsPane::accessibility));
        QCOMPARE(desktop.accessibilityRequests, 4);
    }

    // On the bus with the real desktop: the main program's query is answered to it, the harness's
    // microphone counts, and its accessibility request turns the accessibility flag on. The same requests
    // from another bus client are not answered.
    void answersTheMainProgramOnly() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::XDisplay);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::AccessibilityBus);
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.permission%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
        InterProcessChannel helper(InterProcessChannel::Role::helperApplication);
        QVERIFY(helper.isRegistered());
        // The flag's read waits for the bus as long as a loaded run needs, not the helper's 1.5 s.
        AtspiAccessibilityService& atspi = AtspiAccessibilityService::shared();
        TestSupport::await(atspi.run([&atspi] { atspi.setMessagingTimeout(std::chrono::seconds(30)); }));
        PermissionService::Platform platform = PermissionService::linuxPlatform();
        QList<SettingsPane> opened;
        platform.openSettings = [&opened](SettingsPane pane) {
            opened.append(pane);
            return false;
        };
        PermissionService service(
            [&helper](const QString& name, const QString& object) { helper.post(name, object); }, platform);
        service.setupNotificationListeners(helper);

        InterProcessChannel main(InterProcessChannel::Role::mainApplication,
                                 privateConnection(QStringLiteral("main")));
        QVERIFY(main.isRegistered());
        QStringList statuses;
        connect(&main, &InterProcessChannel::received, this,
                [&](const QString& name, const std::optional<QString>& object) {
                    if (name == AppConfig::permissionStatusNotification())
                        statuses.append(object.value_or(QString()));
                });

        QVERIFY(main.post(AppConfig::requestAccessibilityPermissionNotification()));
        QVERIFY(QTest::qWaitFor([&] { return statuses.size() == 1; }, 20000));
        QCOMPARE(statuses, QStringList{"accessibility:granted"});

        QVERIFY(main.post(AppConfig::queryPermissionStatusNotification(), QStringLiteral("ignored"),
                          {{QStringLiteral("also"), QStringLiteral("ignored")}}));
        QVERIFY(QTest::qWaitFor([&] { return statuses.size() == 3; }, 20000));
        QCOMPARE(statuses.mid(1), (QStringList{"microphone:granted", "accessibility:granted"}));
        QVERIFY(opened.isEmpty());

        QDBusConnection bystander = privateConnection(QStringLiteral("bystander"));
        QDBusMessage request = QDBusMessage::createMethodCall(
            InterProcessChannel::busName(InterProcessChannel::Role::helperApplication),
            InterProcessChannel::objectPath, InterProcessChannel::interfaceName, QStringLiteral("Post"));
        request.setArguments({AppConfig::queryPermissionStatusNotification(), QStringList(), QVariantMap()});
        const QDBusPendingCall call = bystander.asyncCall(request);
        QVERIFY(QTest::qWaitFor([&] { return call.isFinished(); }, 20000));
        QDBusConnection::disconnectFromBus(QStringLiteral("bystander"));
        // The main program asks for the accessibility flag: an answer to the bystander, which would begin
        // with the microphone, would have come before this one.
        QVERIFY(main.post(AppConfig::requestAccessibilityPermissionNotification()));
        QVERIFY(QTest::qWaitFor([&] { return statuses.size() > 3; }, 20000));
        QCOMPARE(statuses.mid(3), QStringList{"accessibility:granted"});
    }
};

ORVO_TEST_MAIN(tst_PermissionService)
#include "tst_PermissionService.moc"
