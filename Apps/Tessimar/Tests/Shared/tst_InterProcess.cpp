#include "StoreTestSupport.h"

#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/KeyDetectionSessionMetadata.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>
#include <Shared/InterProcess/MenuBarUpdateState.h>
#include <Shared/InterProcess/RecordingAudioHelperRestartRequest.h>
#include <Shared/Support/JsonFields.h>
#include <TestSupport/BusMonitor.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QSignalSpy>

using namespace OrvoKeyboard;

namespace {

QDBusConnection privateConnection(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

MainAppLaunchCommand command(MainAppLaunchCommand::Command which, const QDateTime& createdAt) {
    return MainAppLaunchCommand{QUuid::createUuid(), which, QStringLiteral("menu_bar"), createdAt};
}

} // namespace

class tst_InterProcess : public QObject {
    Q_OBJECT

    std::shared_ptr<CommonSettings::UserDefaults> defaults() { return AppConfig::sharedDefaults(); }

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("interprocess")); }

    void busNamesFollowTheBundleIdentifiers() {
        QCOMPARE(InterProcessChannel::busName(InterProcessChannel::Role::mainApplication),
                 QStringLiteral("org.orvokeyboard.tests.interprocess"));
        QCOMPARE(InterProcessChannel::busName(InterProcessChannel::Role::helperApplication),
                 QStringLiteral("org.orvokeyboard.tests.interprocess.menubar"));
        QCOMPARE(InterProcessChannel::busNameForIdentifier(QStringLiteral("com.example-app.9lives")),
                 QStringLiteral("com.example_app._9lives"));
    }

    void notificationsReachThePeerAndOnlyFromThePeer() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        InterProcessChannel main(InterProcessChannel::Role::mainApplication,
                                 privateConnection(QStringLiteral("main")));
        InterProcessChannel helper(InterProcessChannel::Role::helperApplication,
                                   privateConnection(QStringLiteral("helper")));
        QVERIFY(main.isRegistered() && helper.isRegistered());
        QSignalSpy mainReceived(&main, &InterProcessChannel::received);
        QSignalSpy helperReceived(&helper, &InterProcessChannel::received);

        const MainAppLaunchCommand pending =
            command(MainAppLaunchCommand::Command::showHistory, QDateTime::currentDateTimeUtc());
        QVERIFY(helper.post(AppConfig::commandNotification(), std::nullopt, pending.userInfo()));
        QTRY_COMPARE(mainReceived.size(), 1);
        QCOMPARE(mainReceived.first().at(0).toString(), AppConfig::commandNotification());
        const QVariantMap info = mainReceived.first().at(2).toMap();
        QCOMPARE(info.value(QStringLiteral("command")).toString(), QStringLiteral("showHistory"));
        QCOMPARE(info.value(QStringLiteral("requestID")).toString(), CommonKit::uuidText(pending.id));

        QVERIFY(main.post(AppConfig::enterDetectionModeNotification(), QStringLiteral("full"),
                          KeyDetectionSessionMetadata{QUuid::createUuid(), 2}.userInfo()));
        QTRY_COMPARE(helperReceived.size(), 1);
        const auto metadata = KeyDetectionSessionMetadata::fromUserInfo(helperReceived.first().at(2).toMap());
        QVERIFY(metadata);
        QCOMPARE(metadata->protocolVersion, 2);

        // A third party on the bus is not heard, whatever it sends.
        QDBusConnection intruder = privateConnection(QStringLiteral("intruder"));
        QDBusMessage forged = QDBusMessage::createMethodCall(
            InterProcessChannel::busName(InterProcessChannel::Role::mainApplication),
            InterProcessChannel::objectPath, InterProcessChannel::interfaceName, QStringLiteral("Post"));
        forged.setArguments({AppConfig::rawKeyEventNotification(), QStringList{}, QVariantMap{}});
        QDBusPendingCall answered = intruder.asyncCall(forged);
        QTRY_VERIFY(answered.isFinished());
        QVERIFY(!answered.isError());
        QCOMPARE(mainReceived.size(), 1);
    }

    void objectArrivesAsSent_data() {
        QTest::addColumn<std::optional<QString>>("object");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("text") << std::optional<QString>(QStringLiteral("keyDown:49:0"));
        QTest::newRow("text beyond ASCII") << std::optional<QString>(QStringLiteral("fnKey:pressed \u00e9"));
    }
    void objectArrivesAsSent() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QFETCH(std::optional<QString>, object);
        InterProcessChannel main(InterProcessChannel::Role::mainApplication,
                                 privateConnection(QStringLiteral("main-object")));
        InterProcessChannel helper(InterProcessChannel::Role::helperApplication,
                                   privateConnection(QStringLiteral("helper-object")));
        QVERIFY(main.isRegistered() && helper.isRegistered());
        QSignalSpy mainReceived(&main, &InterProcessChannel::received);
        const QVariantMap info{{QStringLiteral("protocolVersion"), 2}};
        QVERIFY(helper.post(AppConfig::rawKeyEventNotification(), object, info));
        QTRY_COMPARE(mainReceived.size(), 1);
        const auto arrived = mainReceived.first().at(1).value<std::optional<QString>>();
        QCOMPARE(arrived.has_value(), object.has_value());
        if (object) {
            QCOMPARE(arrived->isNull(), false);
            QCOMPARE(*arrived, *object);
        }
        QCOMPARE(mainReceived.first().at(2).toMap(), info);
    }

    void malformedObjectOrForeignSenderIsIgnored() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QDBusConnection mainConnection = privateConnection(QStringLiteral("main-malformed"));
        InterProcessChannel main(InterProcessChannel::Role::mainApplication, mainConnection);
        InterProcessChannel helper(InterProcessChannel::Role::helperApplication,
                                   privateConnection(QStringLiteral("helper-malformed")));
        QSignalSpy helperReceived(&helper, &InterProcessChannel::received);
        auto call = [](const QStringList& object) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                InterProcessChannel::busName(InterProcessChannel::Role::helperApplication),
                InterProcessChannel::objectPath, InterProcessChannel::interfaceName, QStringLiteral("Post"));
            message.setArguments({AppConfig::modifierKeyStateNotification(), object, QVariantMap{}});
            return message;
        };
        // The owner of the main program's name, with two objects: not a notification of ours.
        QDBusPendingCall twoObjects =
            mainConnection.asyncCall(call({QStringLiteral("a"), QStringLiteral("b")}));
        // Someone else on the bus, with a well-formed object.
        QDBusConnection stranger = privateConnection(QStringLiteral("stranger"));
        QDBusPendingCall foreign = stranger.asyncCall(call({QStringLiteral("fnKey:pressed")}));
        QTRY_VERIFY(twoObjects.isFinished() && foreign.isFinished());
        // The peer's own well-formed notification still arrives, after both.
        QVERIFY(main.post(AppConfig::modifierKeyStateNotification(), QStringLiteral("fnKey:released")));
        QTRY_COMPARE(helperReceived.size(), 1);
        QCOMPARE(helperReceived.first().at(1).value<std::optional<QString>>(),
                 std::optional<QString>(QStringLiteral("fnKey:released")));
    }

    // The sender of each notification is compared with the owner the channel follows, not looked up on
    // the bus while the notification waits: key detection sends one per key event.
    void notificationsCostNoBusCall() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QDBusConnection mainConnection = privateConnection(QStringLiteral("main-no-call"));
        InterProcessChannel main(InterProcessChannel::Role::mainApplication, mainConnection);
        InterProcessChannel helper(InterProcessChannel::Role::helperApplication,
                                   privateConnection(QStringLiteral("helper-no-call")));
        QSignalSpy mainReceived(&main, &InterProcessChannel::received);
        QVERIFY(helper.post(AppConfig::rawKeyEventNotification()));
        QTRY_COMPARE(mainReceived.size(), 1);

        TestSupport::BusMonitor monitor;
        QVERIFY(monitor.isRunning());
        constexpr int keyEvents = 20;
        for (int event = 0; event < keyEvents; ++event)
            QVERIFY(
                helper.post(AppConfig::rawKeyEventNotification(), QStringLiteral("keyDown:%1:0").arg(event)));
        QVERIFY(helper.post(AppConfig::exitDetectionModeNotification()));
        QTRY_COMPARE(mainReceived.size(), keyEvents + 2);
        // The monitor sees the bus in its own order: once it saw the last post, it saw any lookup before.
        QVERIFY(monitor.waitForPost(InterProcessChannel::busName(InterProcessChannel::Role::mainApplication),
                                    AppConfig::exitDetectionModeNotification()));
        QStringList lookups;
        for (const TestSupport::BusMonitor::Call& call : monitor.calls()) {
            if (call.sender == mainConnection.baseService() &&
                call.destination == QLatin1String("org.freedesktop.DBus"))
                lookups.append(call.member);
        }
        QCOMPARE(lookups, QStringList());
    }

    // The owner followed is the one of the moment: the program that gave the name up is not heard once it
    // has, and the one that took it is heard from its first notification on.
    void ownerChangesAreFollowed() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        InterProcessChannel main(InterProcessChannel::Role::mainApplication,
                                 privateConnection(QStringLiteral("main-owner-change")));
        QSignalSpy mainReceived(&main, &InterProcessChannel::received);
        auto names = [&] {
            QStringList seen;
            for (const QList<QVariant>& arguments : mainReceived)
                seen.append(arguments.at(1).value<std::optional<QString>>().value_or(QString()));
            return seen;
        };
        auto postAs = [](QDBusConnection& connection, const QString& object) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                InterProcessChannel::busName(InterProcessChannel::Role::mainApplication),
                InterProcessChannel::objectPath, InterProcessChannel::interfaceName, QStringLiteral("Post"));
            message.setArguments({AppConfig::commandNotification(), QStringList{object}, QVariantMap{}});
            // The answer comes once the receiver has judged the notification.
            return connection.asyncCall(message);
        };

        QDBusConnection former = privateConnection(QStringLiteral("helper-former"));
        auto formerHelper =
            std::make_unique<InterProcessChannel>(InterProcessChannel::Role::helperApplication, former);
        QVERIFY(formerHelper->isRegistered());
        QDBusPendingCall first = postAs(former, QStringLiteral("former, while the owner"));
        QTRY_VERIFY(first.isFinished());
        QCOMPARE(names(), QStringList{QStringLiteral("former, while the owner")});

        // Given up, with nobody in its place.
        formerHelper.reset();
        QDBusPendingCall orphan = postAs(former, QStringLiteral("former, name unowned"));
        QTRY_VERIFY(orphan.isFinished());

        // Taken by another program: its first notification counts at once, the former owner's not.
        QDBusConnection successor = privateConnection(QStringLiteral("helper-successor"));
        InterProcessChannel successorHelper(InterProcessChannel::Role::helperApplication, successor);
        QVERIFY(successorHelper.isRegistered());
        QDBusPendingCall stale = postAs(former, QStringLiteral("former, after the change"));
        QDBusPendingCall fresh = postAs(successor, QStringLiteral("successor, first"));
        QTRY_VERIFY(stale.isFinished() && fresh.isFinished());
        QCOMPARE(names(), (QStringList{QStringLiteral("former, while the owner"),
                                       QStringLiteral("successor, first")}));
    }

    // A peer that takes its name just after this program looked is heard from its first notification,
    // whether its owner change arrives first, later or never: the change's match is set up on the bus
    // asynchronously, after the lookup may already have been answered. Each round starts both afresh.
    void aPeerThatStartsJustAfterTheLookupIsHeard() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        for (int round = 0; round < 40; ++round) {
            InterProcessChannel main(InterProcessChannel::Role::mainApplication,
                                     privateConnection(QStringLiteral("main-racing-%1").arg(round)));
            InterProcessChannel helper(InterProcessChannel::Role::helperApplication,
                                       privateConnection(QStringLiteral("helper-racing-%1").arg(round)));
            QVERIFY(helper.isRegistered());
            QSignalSpy mainReceived(&main, &InterProcessChannel::received);
            QVERIFY(helper.post(AppConfig::transcriptionCompleteNotification()));
            QVERIFY(helper.post(AppConfig::rawKeyEventNotification()));
            QTRY_COMPARE_WITH_TIMEOUT(mainReceived.size(), 2, 10000);
            QCOMPARE(mainReceived.at(0).at(0).toString(), AppConfig::transcriptionCompleteNotification());
            QCOMPARE(mainReceived.at(1).at(0).toString(), AppConfig::rawKeyEventNotification());
        }
    }

    void launchCommandJson() {
        MainAppLaunchCommand value = command(MainAppLaunchCommand::Command::showMainWindow,
                                             QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 250), Qt::UTC));
        value.source.reset();
        const QJsonObject json = value.toJson();
        QVERIFY(!json.contains(QStringLiteral("source")));
        QVERIFY(!value.userInfo().contains(QStringLiteral("source")));
        QCOMPARE(json.value(QStringLiteral("createdAt")).toDouble(), 1.25);
        QCOMPARE(json.value(QStringLiteral("id")).toString(), CommonKit::uuidText(value.id));
        QCOMPARE(MainAppLaunchCommand::fromJson(json), value);
        QJsonObject unknown = json;
        unknown.insert(QStringLiteral("command"), QStringLiteral("showEverything"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, MainAppLaunchCommand::fromJson(unknown));
        QCOMPARE(MainAppLaunchCommand::destination(MainAppLaunchCommand::Command::showDictionary),
                 MainAppLaunchCommand::SidebarDestination::dictionary);
        QVERIFY(!MainAppLaunchCommand::destination(MainAppLaunchCommand::Command::checkForUpdates));
    }

    // A date far enough out overflowed the millisecond count; it is now a decoding error, as is any
    // count no date has. Dates a few thousand years out still decode.
    void launchCommandDates_data() {
        QTest::addColumn<double>("createdAt");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("reference") << 0.0 << true;
        QTest::newRow("year 9999") << 252423993599.0 << true;
        QTest::newRow("before 1970") << -1e9 << true;
        QTest::newRow("overflowing") << 9223371500000000.0 << false;
        QTest::newRow("1e300") << 1e300 << false;
        QTest::newRow("-1e300") << -1e300 << false;
    }
    void launchCommandDates() {
        QFETCH(double, createdAt);
        QFETCH(bool, decodes);
        QJsonObject json =
            command(MainAppLaunchCommand::Command::showHistory, QDateTime::currentDateTimeUtc()).toJson();
        json.insert(QStringLiteral("createdAt"), createdAt);
        if (decodes)
            QCOMPARE(
                MainAppLaunchCommand::fromJson(json).toJson().value(QStringLiteral("createdAt")).toDouble(),
                createdAt);
        else
            QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError, MainAppLaunchCommand::fromJson(json));
    }

    void pendingCommandAge_data() {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<bool>("carriedOut");
        QTest::newRow("exactly 30 s") << qint64(30000) << true;
        QTest::newRow("a moment older") << qint64(30001) << false;
        QTest::newRow("dated in the future") << qint64(-5000) << true;
    }
    void pendingCommandAge() {
        QFETCH(qint64, ageMs);
        QFETCH(bool, carriedOut);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        MainAppLaunchCommand::save(command(MainAppLaunchCommand::Command::showSettings, now.addMSecs(-ageMs)),
                                   defaults());
        const auto taken = MainAppLaunchCommand::takePending(defaults(), QStringLiteral("launch"), now);
        QCOMPARE(taken.has_value(), carriedOut);
        QVERIFY(!defaults()->contains(MainAppLaunchCommand::pendingKey));
    }

    void undecodablePendingCommandStays() {
        defaults()->set(QByteArray(R"({"command":"showHistory"})"), MainAppLaunchCommand::pendingKey);
        QVERIFY(!MainAppLaunchCommand::load(defaults()));
        QVERIFY(!MainAppLaunchCommand::takePending(defaults(), QStringLiteral("launch")));
        QVERIFY(defaults()->contains(MainAppLaunchCommand::pendingKey));
        defaults()->removeObject(MainAppLaunchCommand::pendingKey);
        QVERIFY(!MainAppLaunchCommand::load(nullptr));
    }

    void updateStateBelongsToItsProcess() {
        const MenuBarUpdateState state{100, true, false, std::nullopt};
        QVERIFY(!state.toJson().contains(QStringLiteral("availableVersion")));
        state.save(defaults());
        QCOMPARE(MenuBarUpdateState::load(defaults(), 100), state);
        QVERIFY(!MenuBarUpdateState::load(defaults(), 200));
        QVERIFY(!MenuBarUpdateState::load(defaults(), std::nullopt));
        MenuBarUpdateState withVersion = state;
        withVersion.availableVersion = QStringLiteral("2.1.0");
        withVersion.save(defaults());
        QCOMPARE(MenuBarUpdateState::load(defaults(), 100)->availableVersion, QStringLiteral("2.1.0"));
    }

    void keyDetectionMetadata_data() {
        QTest::addColumn<std::optional<QVariantMap>>("info");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<bool>("hasFields");
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("both") << std::optional<QVariantMap>({{"sessionID", id}, {"protocolVersion", 2}})
                              << true << true;
        QTest::newRow("not a uuid") << std::optional<QVariantMap>(
                                           {{"sessionID", "abc"}, {"protocolVersion", 2}})
                                    << false << true;
        QTest::newRow("version as text")
            << std::optional<QVariantMap>({{"sessionID", id}, {"protocolVersion", "2"}}) << false << true;
        QTest::newRow("only the version")
            << std::optional<QVariantMap>({{"protocolVersion", 2}}) << false << true;
        QTest::newRow("absent") << std::optional<QVariantMap>() << false << false;
    }
    void keyDetectionMetadata() {
        QFETCH(std::optional<QVariantMap>, info);
        QTEST(KeyDetectionSessionMetadata::fromUserInfo(info).has_value(), "parses");
        QTEST(KeyDetectionSessionMetadata::containsSessionFields(info), "hasFields");
    }

    void helperRestartRequest() {
        QVERIFY(!RecordingAudioHelperRestartRequest::isPending(nullptr));
        defaults()->removeObject(RecordingAudioHelperRestartRequest::key);
        QVERIFY(!RecordingAudioHelperRestartRequest::isPending(defaults()));
        defaults()->set(false, RecordingAudioHelperRestartRequest::key);
        QVERIFY(RecordingAudioHelperRestartRequest::isPending(defaults()));
        defaults()->removeObject(RecordingAudioHelperRestartRequest::key);
    }
};

ORVO_TEST_MAIN(tst_InterProcess)
#include "tst_InterProcess.moc"
