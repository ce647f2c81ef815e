#include "ForeignBusClient.h"
#include "ProgramChannels.h"
#include "SessionFixture.h"
#include "SimulatedKeyInput.h"

#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QCoreApplication>
#include <QTest>

#include <App/KeyMonitorWiring.h>
#include <App/MainAppCommandListener.h>
#include <Services/KeyDetectionRequestHandler.h>
#include <Services/KeyboardInputCoordinator.h>

using namespace OrvoKeyboardHelper;
using namespace OrvoKeyboardHelper::Testing;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::KeyDetectionSessionMetadata;
using TessimarCore::ShortcutConfiguration;

namespace {

const QString sessionA = QStringLiteral("0F1E2D3C-4B5A-4978-8877-665544332211");
const QString sessionB = QStringLiteral("1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9");

using Received = OrvoKeyboardHelper::Testing::ProgramChannels::Received;

QVariantMap sessionInfo(const QString& id, const QVariant& version) {
    QVariantMap info;
    if (!id.isEmpty())
        info.insert(QStringLiteral("sessionID"), id);
    if (version.isValid())
        info.insert(QStringLiteral("protocolVersion"), version);
    return info;
}

std::optional<QString> objectOf(const QString& text) {
    return text == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The main program's steering requests as a fake main program (owning the main program's bus name) sends
// them to the helper's channel: commands, shortcut-monitoring switches and key detection, served by the
// helper's listener over a coordinator with a simulated key source.
class tst_MainAppRequests : public QObject {
    Q_OBJECT

    std::unique_ptr<Testing::ProgramChannels> channels;
    int markers = 0;

    std::unique_ptr<SimulatedKeyInput> input;
    std::unique_ptr<TessimarCore::HintManager> hints;
    std::unique_ptr<MenuBarAppState> session;
    std::unique_ptr<KeyMonitorWiring> keyMonitor;
    std::unique_ptr<KeyDetectionRequestHandler> keyDetection;
    std::unique_ptr<MainAppCommandListener> listener;
    QStringList effects;
    bool popoverShown = false;
    std::shared_ptr<TestSupport::CapturingLog> log;

    // Lets every request sent so far be handled and every answer to it arrive: the helper hears a marker
    // command after them, then sends a marker of its own after its answers.
    void settle() {
        const QString marker = QStringLiteral("marker-%1").arg(++markers);
        channels->mainProgram.post(AppConfig::commandNotification(), std::nullopt,
                                   {{QStringLiteral("command"), marker}});
        QVERIFY(QTest::qWaitFor(
            [&] {
                return log->contains(QStringLiteral("Received command from Main App (userInfo): ") + marker);
            },
            20000));
        channels->helper.post(marker);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::any_of(channels->received.begin(), channels->received.end(),
                                   [&](const Received& notification) { return notification.name == marker; });
            },
            20000));
        channels->received.removeIf(
            [&](const Received& notification) { return notification.name == marker; });
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    QList<Received> takeReplies() {
        QList<Received> replies;
        for (const Received& notification : std::exchange(channels->received, {}))
            if (notification.name == AppConfig::keyDetectionReadyNotification())
                replies.append(notification);
        return replies;
    }

    void enter(const std::optional<QString>& object, const QVariantMap& info) {
        channels->mainProgram.post(AppConfig::enterDetectionModeNotification(), object, info);
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        // Bus names of this program's own.
        CommonKit::BundleInfo::setMain(
            {QStringLiteral("org.orvokeyboard.tests.requests%1").arg(QCoreApplication::applicationPid()),
             QStringLiteral("1.0.0"),
             QStringLiteral("1"),
             {}});
        channels = std::make_unique<Testing::ProgramChannels>();
        QVERIFY(channels->isRegistered());
    }

    void init() {
        log = TestSupport::CapturingLog::install();
        input = std::make_unique<SimulatedKeyInput>();
        input->coordinator->start();
        hints = std::make_unique<TessimarCore::HintManager>(
            CommonSettings::UserDefaults::suite(QStringLiteral("requests-hints")));
        session = makeSession();
        KeyMonitorWiring::Dependencies dependencies;
        dependencies.coordinator = input->coordinator.get();
        dependencies.hintManager = hints.get();
        dependencies.loadConfiguration = [] { return ShortcutConfiguration::defaultConfiguration(); };
        dependencies.startMonitoring = [] {};
        dependencies.preconnectStreaming = [](const TessimarCore::RecordingAttemptID&) {};
        keyMonitor = std::make_unique<KeyMonitorWiring>(*session, std::move(dependencies));
        keyDetection = std::make_unique<KeyDetectionRequestHandler>(
            *input->coordinator, [this](const QString& name, const QString& object, const QVariantMap& info) {
                channels->helper.post(name, object, info);
            });
        effects.clear();
        popoverShown = false;
        MainAppCommandListener::Handlers handlers;
        handlers.isPopoverShown = [this] { return popoverShown; };
        handlers.showPopover = [this] { effects.append(QStringLiteral("showPopover")); };
        handlers.reloadFeatureFlags = [this](std::function<void()> completion) {
            effects.append(QStringLiteral("reloadFeatureFlags"));
            completion();
        };
        handlers.syncAnalyticsIdentity = [this] { effects.append(QStringLiteral("syncAnalyticsIdentity")); };
        handlers.resetAnalyticsIdentity = [this] {
            effects.append(QStringLiteral("resetAnalyticsIdentity"));
        };
        handlers.quit = [this] { effects.append(QStringLiteral("quit")); };
        listener = std::make_unique<MainAppCommandListener>(channels->helper, *session, *keyMonitor,
                                                            *keyDetection, std::move(handlers));
        listener->setupNotificationListener();
        channels->received.clear();
    }

    void cleanup() {
        listener.reset();
        keyDetection.reset();
        keyMonitor.reset();
        session.reset();
        input.reset();
        hints.reset();
        TestSupport::CapturingLog::uninstall();
        log.reset();
        drainEvents();
    }

    void cleanupTestCase() { channels.reset(); }

    // Commands in the object and in the user info, and malformed ones.
    void commands_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("popoverShown");
        QTest::addColumn<QStringList>("effects");
        QTest::addColumn<bool>("showsInDock");
        QTest::addColumn<QString>("logged");
        const auto command = [](const QString& value) {
            return QVariantMap{{QStringLiteral("command"), value}};
        };
        const QString object = QStringLiteral("Received command from Main App (object): ");
        const QString info = QStringLiteral("Received command from Main App (userInfo): ");
        QTest::newRow("reload as the object")
            << "reloadShortcutConfiguration" << QVariantMap{} << false << QStringList{"reload"} << true
            << object + "reloadShortcutConfiguration";
        QTest::newRow("reload in the user info")
            << "<none>" << command("reloadShortcutConfiguration") << false << QStringList{} << true
            << info + "reloadShortcutConfiguration";
        QTest::newRow("popover as the object")
            << "showPopover" << QVariantMap{} << false << QStringList{} << true << object + "showPopover";
        QTest::newRow("popover") << "<none>" << command("showPopover") << false << QStringList{"showPopover"}
                                 << true << info + "showPopover";
        QTest::newRow("popover already shown")
            << "<none>" << command("showPopover") << true << QStringList{} << true << info + "showPopover";
        QTest::newRow("feature flags")
            << "<none>" << command("reloadFeatureFlags") << false << QStringList{"reloadFeatureFlags"} << true
            << info + "reloadFeatureFlags";
        QVariantMap dock = command("dockVisibilityChanged");
        dock.insert(QStringLiteral("showsInDock"), false);
        QTest::newRow("dock hidden") << "<none>" << dock << false << QStringList{} << false
                                     << info + "dockVisibilityChanged";
        dock.insert(QStringLiteral("showsInDock"), QStringLiteral("false"));
        QTest::newRow("dock as text")
            << "<none>" << dock << false << QStringList{} << true << info + "dockVisibilityChanged";
        QTest::newRow("dock without value") << "<none>" << command("dockVisibilityChanged") << false
                                            << QStringList{} << true << info + "dockVisibilityChanged";
        QTest::newRow("sync identity")
            << "<none>" << command("syncAnalyticsIdentity") << false << QStringList{"syncAnalyticsIdentity"}
            << true << info + "syncAnalyticsIdentity";
        QTest::newRow("reset identity")
            << "<none>" << command("resetAnalyticsIdentity") << false << QStringList{"resetAnalyticsIdentity"}
            << true << info + "resetAnalyticsIdentity";
        QTest::newRow("quit") << "<none>" << command("quit") << false << QStringList{"quit"} << true
                              << info + "quit";
        QVariantMap ownLaunch = command("showDashboard");
        ownLaunch.insert(QStringLiteral("requestID"), QStringLiteral("E2A4C8D0-1234-4F00-8000-000000000001"));
        QTest::newRow("a launch command")
            << "<none>" << ownLaunch << false << QStringList{} << true << info + "showDashboard";
        QTest::newRow("nothing") << "<none>" << QVariantMap{} << false << QStringList{} << true << "";
        QTest::newRow("command not text") << "<none>" << QVariantMap{{QStringLiteral("command"), 5}} << false
                                          << QStringList{} << true << "";
    }
    void commands() {
        QFETCH(QString, object);
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, popoverShown);
        QFETCH(QStringList, effects);
        QFETCH(bool, showsInDock);
        QFETCH(QString, logged);
        this->popoverShown = popoverShown;
        session->setShowsMainAppInDock(true);
        channels->mainProgram.post(AppConfig::commandNotification(), objectOf(object), userInfo);
        settle();
        QStringList observed = this->effects;
        if (log->contains(QStringLiteral("Shortcut configuration reloaded:")))
            observed.prepend(QStringLiteral("reload"));
        QCOMPARE(observed, effects);
        QCOMPARE(session->showsMainAppInDock(), showsInDock);
        if (logged.isEmpty())
            // Only the marker's line.
            QCOMPARE(log->countContaining(QStringLiteral("Received command from Main App")), 1);
        else
            QCOMPARE(log->count(logged), 1);
    }

    // "quit" runs as it is heard, before the effects of the commands heard before it that still wait for a
    // later turn. Here all of them are heard in one turn, as when their messages arrive together; over the
    // bus they may as well arrive turns apart, and an effect whose turn came first has run by then.
    void quitRunsBeforeTheEffectsStillWaiting_data() {
        QTest::addColumn<QStringList>("waiting");
        QTest::addRow("an identity sync") << QStringList{"syncAnalyticsIdentity"};
        QTest::addRow("the popover, the flags and an identity reset")
            << QStringList{"showPopover", "reloadFeatureFlags", "resetAnalyticsIdentity"};
    }
    void quitRunsBeforeTheEffectsStillWaiting() {
        QFETCH(QStringList, waiting);
        for (const QString& command : waiting)
            listener->handleCommand(std::nullopt, {{QStringLiteral("command"), command}});
        listener->handleCommand(std::nullopt, {{QStringLiteral("command"), QStringLiteral("quit")}});
        QCOMPARE(effects, QStringList{"quit"});
        settle();
        QCOMPARE(effects, QStringList{"quit"} + waiting);
    }

    void suspendAndResume() {
        QVERIFY(input->coordinator->isEnabled());
        channels->mainProgram.post(AppConfig::suspendShortcutMonitoringNotification());
        settle();
        QVERIFY(!input->coordinator->isEnabled());
        QVERIFY(log->contains(QStringLiteral("Shortcut monitoring suspended (Settings window open)")));
        channels->mainProgram.post(AppConfig::resumeShortcutMonitoringNotification());
        settle();
        QVERIFY(input->coordinator->isEnabled());
    }

    // Enter requests, alone or while session A holds full detection: the answer (none for the session-less
    // form and for incompatible requests) and the mode afterwards.
    void enterDetection_data() {
        QTest::addColumn<bool>("sessionAActive");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("mode");
        QTest::newRow("full, protocol 2") << false << "full" << sessionInfo(sessionA, 2) << "full"
                                          << "full";
        QTest::newRow("the same again") << true << "full" << sessionInfo(sessionA, 2) << "full"
                                        << "full";
        QTest::newRow("another session") << true << "full" << sessionInfo(sessionB, 2) << "busy"
                                         << "full";
        QTest::newRow("the same session, other mode")
            << true << "modifierOnly" << sessionInfo(sessionA, 2) << "busy"
            << "full";
        QTest::newRow("session-less while A holds it") << true << "<none>" << QVariantMap{} << ""
                                                       << "full";
        QTest::newRow("protocol 1") << false << "full" << sessionInfo(sessionA, 1) << ""
                                    << "off";
        QTest::newRow("identifier not a UUID")
            << false << "full" << sessionInfo(QStringLiteral("not-a-uuid"), 2) << ""
            << "off";
        QTest::newRow("version only") << false << "full" << sessionInfo(QString(), 2) << ""
                                      << "off";
        QTest::newRow("object off") << false << "off" << sessionInfo(sessionB, 2) << "modifierOnly"
                                    << "modifierOnly";
        QTest::newRow("session-less, nothing active") << false << "<none>" << QVariantMap{} << ""
                                                      << "modifierOnly";
    }
    void enterDetection() {
        QFETCH(bool, sessionAActive);
        QFETCH(QString, object);
        QFETCH(QVariantMap, userInfo);
        QFETCH(QString, reply);
        QFETCH(QString, mode);
        if (sessionAActive) {
            enter(QStringLiteral("full"), sessionInfo(sessionA, 2));
            settle();
            QCOMPARE(takeReplies().size(), 1);
        }
        enter(objectOf(object), userInfo);
        settle();
        const QList<Received> replies = takeReplies();
        if (reply.isEmpty()) {
            QVERIFY(replies.isEmpty());
        } else {
            QCOMPARE(replies.size(), 1);
            QCOMPARE(replies[0].object, std::optional<QString>(reply));
            QCOMPARE(replies[0].userInfo.value(QStringLiteral("sessionID")).toString(),
                     userInfo.value(QStringLiteral("sessionID")).toString().toUpper());
            QCOMPARE(replies[0].userInfo.value(QStringLiteral("protocolVersion")).toLongLong(), 2);
        }
        QCOMPARE(input->coordinator->detectionMode().rawValue(), mode);
        const bool incompatible = reply.isEmpty() && !userInfo.isEmpty();
        QCOMPARE(log->count(QStringLiteral("Rejected incompatible key detection command")),
                 incompatible ? 1 : 0);
    }

    // Exit requests while session A holds full detection: only A's own, of protocol 2, ends it.
    void exitDetection_data() {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<QString>("mode");
        QTest::newRow("session A") << sessionInfo(sessionA, 2) << "off";
        QTest::newRow("another session") << sessionInfo(sessionB, 2) << "full";
        QTest::newRow("session-less") << QVariantMap{} << "full";
        QTest::newRow("protocol 3") << sessionInfo(sessionA, 3) << "full";
    }
    void exitDetection() {
        QFETCH(QVariantMap, userInfo);
        QFETCH(QString, mode);
        enter(QStringLiteral("full"), sessionInfo(sessionA, 2));
        settle();
        takeReplies();
        channels->mainProgram.post(AppConfig::exitDetectionModeNotification(), std::nullopt, userInfo);
        settle();
        QCOMPARE(input->coordinator->detectionMode().rawValue(), mode);
        QCOMPARE(log->count(QStringLiteral("Detection mode exited")), mode == QLatin1String("off") ? 1 : 0);
        QVERIFY(takeReplies().isEmpty());
    }

    // A bus client that does not own the main program's name is not heard.
    void requestsFromAnotherClientChangeNothing() {
        ForeignBusClient bystander(QStringLiteral("bystander"));
        QVERIFY(bystander.post(AppConfig::commandNotification(), {},
                               {{QStringLiteral("command"), QStringLiteral("quit")}}));
        QVERIFY(bystander.post(AppConfig::commandNotification(),
                               {QStringLiteral("reloadShortcutConfiguration")}, {}));
        QVERIFY(bystander.post(AppConfig::suspendShortcutMonitoringNotification(), {}, {}));
        QVERIFY(bystander.post(AppConfig::enterDetectionModeNotification(), {QStringLiteral("full")},
                               sessionInfo(sessionA, 2)));
        settle();
        QVERIFY(effects.isEmpty());
        QVERIFY(input->coordinator->isEnabled());
        QCOMPARE(input->coordinator->detectionMode().rawValue(), QStringLiteral("off"));
        QVERIFY(takeReplies().isEmpty());
        QCOMPARE(log->countContaining(QStringLiteral("(object): reloadShortcutConfiguration")), 0);
    }
};

ORVO_TEST_MAIN(tst_MainAppRequests)
#include "tst_MainAppRequests.moc"
