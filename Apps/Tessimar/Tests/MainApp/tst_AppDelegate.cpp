#include "ProgramChannelPair.h"
#include "VirtualClock.h"

#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonKit/BundleInfo.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/RecordingAudioHelperRestartRequest.h>
#include <Shared/Services/PersonalDataSync/DictionarySyncStateStore.h>
#include <Shared/Services/PersonalDataSync/PersonalDataAPIClient.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Statistics/StatsService.h>
#include <Shared/Support/LocalNotificationCenter.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

#include <MainApp/App/AppDelegate.h>

using namespace std::chrono_literals;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AppDelegate;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::LocalNotificationCenter;
using OrvoKeyboard::MainAppLaunchCommand;
using OrvoKeyboard::PersonalDataSyncCoordinator;

namespace {

enum class Sender { helper, foreign, local };

} // namespace

Q_DECLARE_METATYPE(Sender)

// The main program's delegate in this process, with a scripted helper on the bus (a channel in the
// helper's role), a bus client that is neither program, its own local notification centre and a helper
// launch that only counts: the eight listeners, and every quit route taking one termination.
class tst_AppDelegate : public QObject {
    Q_OBJECT

    VirtualClock clock;
    std::unique_ptr<ProgramChannelPair> channels;
    InterProcessChannel* mainProgram = nullptr;
    InterProcessChannel* helper = nullptr;
    QDBusConnection foreign{QString()};
    LocalNotificationCenter center;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<PersonalDataSyncCoordinator> sync;
    int syncStates = 0;
    QList<LocalNotificationCenter::Notification> historyChanges;
    int launches = 0;
    int exits = 0;
    int windowShows = 0;

    void send(Sender sender, const QString& name, const std::optional<QString>& object,
              const QVariantMap& userInfo) {
        switch (sender) {
        case Sender::helper:
            QVERIFY(helper->post(name, object, userInfo));
            return;
        case Sender::local:
            center.post(name, object, userInfo);
            return;
        case Sender::foreign: {
            QDBusMessage message = QDBusMessage::createMethodCall(
                InterProcessChannel::busName(InterProcessChannel::Role::mainApplication),
                InterProcessChannel::objectPath, InterProcessChannel::interfaceName, QStringLiteral("Post"));
            message.setArguments({name, object ? QStringList{*object} : QStringList{}, userInfo});
            const QDBusPendingCall call = foreign.asyncCall(message);
            QVERIFY(QTest::qWaitFor([&call] { return call.isFinished(); }));
            return;
        }
        }
    }

    // Every message sent so far was handled: the helper's channel is in order, and so is this ping's answer.
    void settle() {
        int received = 0;
        const auto connection =
            connect(mainProgram, &InterProcessChannel::received, this, [&received](const QString& name) {
                if (name == QLatin1String("test.settle"))
                    ++received;
            });
        QVERIFY(helper->post(QStringLiteral("test.settle")));
        QVERIFY(QTest::qWaitFor([&] { return received == 1; }));
        disconnect(connection);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        channels = std::make_unique<ProgramChannelPair>(QStringLiteral("delegate"));
        mainProgram = &channels->mainProgram;
        helper = &channels->helper;
        foreign = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("foreign"));
        QVERIFY(channels->isRegistered());
        center.observe(
            AppConfig::historyChangedNotification(), this,
            [this](const LocalNotificationCenter::Notification& notice) { historyChanges.append(notice); });

        AppDelegate::Collaborators collaborators;
        collaborators.mode = OrvoKeyboard::AppRuntime::Mode::live;
        collaborators.channel = mainProgram;
        collaborators.localCenter = &center;
        collaborators.helperLauncher.locate = [] {
            return std::optional<OrvoKeyboard::HelperExecutable::Location>(
                {QStringLiteral("/nonexistent/OrvoKeyboardHelper"), QStringLiteral("TestSetting")});
        };
        // Nobody owns this name: no helper ever runs.
        collaborators.helperLauncher.helpers = OrvoKeyboard::RunningHelperProcesses(
            {std::nullopt,
             QStringLiteral("org.orvokeyboard.tests.nohelper%1").arg(QCoreApplication::applicationPid())});
        collaborators.helperLauncher.start = [this](const QString&, QString*) {
            ++launches;
            return std::optional(OrvoKeyboard::HelperLauncher::Started{});
        };
        const auto now = [this] { return clock.nanoseconds(); };
        const auto sleep = [this](std::chrono::milliseconds duration,
                                  CommonKit::CancellationToken token) -> QCoro::Task<> {
            try {
                co_await clock.sleep(duration, token);
            } catch (const CommonKit::CancelledError&) {
            }
        };
        collaborators.helperLauncher.now = now;
        collaborators.helperLauncher.sleep = sleep;
        collaborators.now = now;
        collaborators.sleep = sleep;
        collaborators.showMainWindow = [this] {
            ++windowShows;
            return true;
        };
        collaborators.exitApplication = [this] { ++exits; };
        delegate = std::make_unique<AppDelegate>(std::move(collaborators));
        delegate->applicationDidFinishLaunching();
        QVERIFY(delegate->listenersInstalled());
        // Launch: no restart flag, so the helper is launched.
        QVERIFY(QTest::qWaitFor([this] { return launches == 1; }));
    }

    void init() {
        historyChanges.clear();
        launches = 0;
        windowShows = 0;
        // A coordinator of its own each time, over a sync state of its own, that never reaches a service.
        PersonalDataSyncCoordinator::Options options;
        options.stateStore = std::make_shared<OrvoKeyboard::DictionarySyncStateStore>(
            OrvoKeyboard::PersonalDataNamespaceID::dictionary,
            QStringLiteral("org.orvokeyboard.tests.delegate-sync%1").arg(++syncStates));
        options.authenticationCheck = []() -> QCoro::Task<bool> { co_return false; };
        sync = std::make_unique<PersonalDataSyncCoordinator>(
            nullptr, OrvoKeyboard::PersonalDataAPIClient::shared(), CommonAuth::AuthClient::shared(),
            CommonAuth::AccountClient::shared(), std::move(options));
        PersonalDataSyncCoordinator::setShared(sync.get());
        AppConfig::sharedDefaults()->removeObject(OrvoKeyboard::RecordingAudioHelperRestartRequest::key);
    }

    // The eight listeners: what each message does when the helper sends it, and that the same message from
    // another bus client does nothing.
    void listeners_data() {
        QTest::addColumn<Sender>("sender");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("object");
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("restartFlag");
        QTest::addColumn<int>("historyChanges");
        QTest::addColumn<int>("statsRefreshes");
        QTest::addColumn<int>("launches");
        QTest::addColumn<QString>("restartReason");
        QTest::addColumn<int>("windowShows");
        QTest::addColumn<bool>("dictionaryEdited");
        const QString complete = AppConfig::transcriptionCompleteNotification();
        const QString refined = AppConfig::backgroundRefinementReadyNotification();
        const QString stats = AppConfig::statsChangedNotification();
        const QString audio = AppConfig::restartMenuBarHelperForAudioNotification();
        const QString command = AppConfig::commandNotification();
        const QString dictionary = AppConfig::dictionaryUpdatedNotification();
        const QVariantMap record{
            {QStringLiteral("recordID"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
        QTest::addRow("a saved dictation becomes historyChanged with its record")
            << Sender::helper << complete << QVariant() << record << false << 1 << 0 << 0 << "" << 0 << false;
        // A refinement the helper wrote into a saved record after its notice.
        QTest::addRow("a late refinement becomes historyChanged")
            << Sender::helper << refined << QVariant() << QVariantMap{} << false << 1 << 0 << 0 << "" << 0
            << false;
        QTest::addRow("the helper's statistics reload the counters")
            << Sender::helper << stats << QVariant("helper") << QVariantMap{} << false << 0 << 1 << 0 << ""
            << 0 << false;
        QTest::addRow("statistics of another object reload them")
            << Sender::helper << stats << QVariant("other") << QVariantMap{} << false << 0 << 1 << 0 << ""
            << 0 << false;
        QTest::addRow("statistics without object reload them")
            << Sender::helper << stats << QVariant() << QVariantMap{} << false << 0 << 1 << 0 << "" << 0
            << false;
        QTest::addRow("this program's own statistics reload nothing")
            << Sender::helper << stats << QVariant("mainApp") << QVariantMap{} << false << 0 << 0 << 0 << ""
            << 0 << false;
        QTest::addRow("a launch request launches the helper")
            << Sender::local << AppConfig::launchHelperNotification() << QVariant() << QVariantMap{} << false
            << 0 << 0 << 1 << "" << 0 << false;
        QTest::addRow("an audio restart with its flag set")
            << Sender::helper << audio << QVariant() << QVariantMap{} << true << 0 << 0 << 1
            << "pending audio recovery request" << 0 << false;
        QTest::addRow("an audio restart without its flag")
            << Sender::helper << audio << QVariant() << QVariantMap{} << false << 0 << 0 << 1
            << "unconfirmed audio-capture worker" << 0 << false;
        QTest::addRow("key detection's recovery request")
            << Sender::local << AppConfig::keyDetectionHelperRecoveryRequestedNotification() << QVariant()
            << QVariantMap{} << false << 0 << 0 << 1 << "incompatible key-detection protocol" << 0 << false;
        QTest::addRow("a page command")
            << Sender::helper << command << QVariant() << QVariantMap{{"command", "showHistory"}} << false
            << 0 << 0 << 0 << "" << 1 << false;
        QTest::addRow("a command that is not text")
            << Sender::helper << command << QVariant() << QVariantMap{{"command", 3}} << false << 0 << 0 << 0
            << "" << 0 << false;
        QTest::addRow("the helper's automatic dictionary schedules a sync")
            << Sender::helper << dictionary << QVariant() << QVariantMap{{"source", "helper_auto_dictionary"}}
            << false << 0 << 0 << 0 << "" << 0 << true;
        QTest::addRow("a change on the dictionary page schedules none")
            << Sender::helper << dictionary << QVariant() << QVariantMap{{"source", "manual_ui"}} << false
            << 0 << 0 << 0 << "" << 0 << false;
        QTest::addRow("a dictionary change without source schedules none")
            << Sender::helper << dictionary << QVariant() << QVariantMap{} << false << 0 << 0 << 0 << "" << 0
            << false;
        QTest::addRow("a saved dictation from another client")
            << Sender::foreign << complete << QVariant() << record << false << 0 << 0 << 0 << "" << 0
            << false;
        QTest::addRow("a late refinement from another client")
            << Sender::foreign << refined << QVariant() << QVariantMap{} << false << 0 << 0 << 0 << "" << 0
            << false;
        QTest::addRow("statistics from another client")
            << Sender::foreign << stats << QVariant("helper") << QVariantMap{} << false << 0 << 0 << 0 << ""
            << 0 << false;
        QTest::addRow("an audio restart from another client")
            << Sender::foreign << audio << QVariant() << QVariantMap{} << true << 0 << 0 << 0 << "" << 0
            << false;
        QTest::addRow("a command from another client")
            << Sender::foreign << command << QVariant() << QVariantMap{{"command", "showHistory"}} << false
            << 0 << 0 << 0 << "" << 0 << false;
        QTest::addRow("a dictionary change from another client")
            << Sender::foreign << dictionary << QVariant()
            << QVariantMap{{"source", "helper_auto_dictionary"}} << false << 0 << 0 << 0 << "" << 0 << false;
    }
    void listeners() {
        QFETCH(Sender, sender);
        QFETCH(QString, name);
        QFETCH(QVariant, object);
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, restartFlag);
        QFETCH(int, historyChanges);
        QFETCH(int, statsRefreshes);
        QFETCH(int, launches);
        QFETCH(QString, restartReason);
        QFETCH(int, windowShows);
        QFETCH(bool, dictionaryEdited);
        if (restartFlag)
            AppConfig::sharedDefaults()->set(true, OrvoKeyboard::RecordingAudioHelperRestartRequest::key);
        const qint64 refreshesBefore = OrvoKeyboard::StatsService::shared().statsMutationGeneration();
        const auto log = TestSupport::CapturingLog::install();
        send(sender, name, object.isValid() ? std::optional(object.toString()) : std::nullopt, userInfo);
        settle();
        if (!restartReason.isEmpty())
            QVERIFY(QTest::qWaitFor([this] { return !delegate->helperLauncher().isRestarting(); }));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(this->historyChanges.size(), historyChanges);
        if (historyChanges)
            QCOMPARE(this->historyChanges.first().userInfo, userInfo);
        QCOMPARE(int(OrvoKeyboard::StatsService::shared().statsMutationGeneration() - refreshesBefore),
                 statsRefreshes);
        QCOMPARE(this->launches, launches);
        QCOMPARE(log->countContaining(QStringLiteral("Restarting Helper: ")),
                 restartReason.isEmpty() ? 0 : 1);
        if (!restartReason.isEmpty()) {
            QVERIFY(log->contains(QStringLiteral("Restarting Helper: ") + restartReason));
            // A confirmed restart removes the flag.
            QVERIFY(
                !OrvoKeyboard::RecordingAudioHelperRestartRequest::isPending(AppConfig::sharedDefaults()));
        }
        QCOMPARE(this->windowShows, windowShows);
        QCOMPARE(sync->dictionaryIsDirty(), dictionaryEdited);
    }

    // Two restart requests in quick succession make one fence and one new helper.
    void twoRestartRequestsMakeOneRestart() {
        const auto log = TestSupport::CapturingLog::install();
        send(Sender::helper, AppConfig::restartMenuBarHelperForAudioNotification(), std::nullopt, {});
        send(Sender::local, AppConfig::keyDetectionHelperRecoveryRequestedNotification(), std::nullopt, {});
        settle();
        QVERIFY(QTest::qWaitFor([this] { return !delegate->helperLauncher().isRestarting(); }));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(log->countContaining(QStringLiteral("Restarting Helper: ")), 1);
        QCOMPARE(launches, 1);
    }

    // Activation reloads the counters and tells the helper to reload its feature flags.
    void activationRefreshes() {
        QList<std::pair<QString, QVariantMap>> heard;
        const auto connection = connect(
            helper, &InterProcessChannel::received, this,
            [&heard](const QString& name, const std::optional<QString>&, const QVariantMap& userInfo) {
                heard.append({name, userInfo});
            });
        const qint64 before = OrvoKeyboard::StatsService::shared().statsMutationGeneration();
        delegate->applicationDidBecomeActive();
        QCOMPARE(OrvoKeyboard::StatsService::shared().statsMutationGeneration(), before + 1);
        QVERIFY(QTest::qWaitFor([&] { return !heard.isEmpty(); }));
        disconnect(connection);
        QCOMPARE(heard.first().first, AppConfig::commandNotification());
        QCOMPARE(heard.first().second.value(QStringLiteral("command")).toString(),
                 QStringLiteral("reloadFeatureFlags"));
    }

    // Every quit route takes one termination: the first request waits for the helpers to be stopped, a
    // second one waits with it, and the event loop ends once. Launches and restarts are refused from then on.
    void quitStopsTheHelpersOnce() {
        QCOMPARE(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::terminateLater);
        delegate->terminate();
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        QVERIFY(QTest::qWaitFor([this] { return exits == 1; }));
        QCOMPARE(delegate->terminationCoordinator().phase().kind,
                 OrvoKeyboard::MainAppTerminationCoordinator::PhaseKind::replied);
        // No helper ran: the quit confirmed quiet after 0.2 s of the virtual clock.
        QCOMPARE(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::terminateNow);
        delegate->terminate();
        QCOMPARE(exits, 1);
        const auto log = TestSupport::CapturingLog::install();
        send(Sender::local, AppConfig::launchHelperNotification(), std::nullopt, {});
        send(Sender::helper, AppConfig::restartMenuBarHelperForAudioNotification(), std::nullopt, {});
        settle();
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(launches, 0);
        QVERIFY(log->contains(QStringLiteral("Skipping Helper launch while main app is terminating")));
        QCOMPARE(log->countContaining(QStringLiteral("Restarting Helper: ")), 0);
    }
};

ORVO_TEST_MAIN(tst_AppDelegate)
#include "tst_AppDelegate.moc"
